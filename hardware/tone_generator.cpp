#include "hardware/tone_generator.h"

#include "codec/tone_tables.h"
#include "platform/pit.h"
#include "hardware/serial_port.h"

namespace {
constexpr uint32_t UartBitRateAtDivisorOne = 115200;
constexpr uint8_t ToneByte = 0x55;
constexpr uint8_t LowByteMask = 0xFF;
constexpr int32_t ReadingWrap = 32768;

// a / b rounded to the nearest integer, halves away from zero (a, b > 0).
uint32_t RoundedQuotient(uint32_t a, uint32_t b) { return (2 * a + b) / (2 * b); }

int16_t ReadChannel0Signed() {
  DisableInterrupts();
  uint16_t reading = LatchTimerChannel0();
  EnableInterrupts();
  return static_cast<int16_t>(reading);
}
}  // namespace

void StartTone(uint8_t toneIndex, bool viaModem) {
  uint32_t frequency = ToneFrequencyHz[toneIndex];
  DisableInterrupts();
  PortOut(Pit::Control, Pit::Channel2SquareWave);
  uint32_t speakerDivisor = RoundedQuotient(Pit::ClockHz, frequency);
  PortOut(Pit::Channel2, static_cast<uint8_t>(speakerDivisor & LowByteMask));
  PortOut(Pit::Channel2, static_cast<uint8_t>(speakerDivisor >> 8));
  PortOut(SpeakerGate::Port, static_cast<uint8_t>(PortIn(SpeakerGate::Port) | SpeakerGate::SpeakerOn));
  if (viaModem) {
    PortOut(UartPorts.Lcr, static_cast<uint8_t>(PortIn(UartPorts.Lcr) | Lcr::DivisorLatchAccess));
    // At twice the tone's frequency in baud, alternating bits are one cycle per two bits.
    uint32_t uartDivisor = RoundedQuotient(UartBitRateAtDivisorOne, 2 * frequency);
    PortOut(UartPorts.Dll, static_cast<uint8_t>(uartDivisor & LowByteMask));
    PortOut(UartPorts.Dlm, 0x00);
    PortOut(UartPorts.Lcr, static_cast<uint8_t>(PortIn(UartPorts.Lcr) & ~Lcr::DivisorLatchAccess));
    PortOut(UartPorts.Ier, Ier::TransmitEmpty);
    PortOut(UartPorts.Thr, ToneByte);
  }
  EnableInterrupts();
}

void StopTone() {
  PortOut(SpeakerGate::Port, static_cast<uint8_t>(PortIn(SpeakerGate::Port) & ~SpeakerGate::SpeakerOn));
  PortOut(UartPorts.Ier, Ier::ModemStatus);
}

void DelayMs(int32_t milliseconds) {
  int32_t target = DelayTargetClocks(milliseconds);
  int32_t sum = 0;
  int16_t previous = ReadChannel0Signed();
  do {
    int16_t current = ReadChannel0Signed();
    // Readings fall by 2 per clock; taken as signed they jump once per half cycle.
    int32_t delta = (static_cast<int32_t>(previous) - current) / 2;
    if (current > previous) delta += ReadingWrap;
    sum += delta;
    previous = current;
  } while (!(sum > target));
}
