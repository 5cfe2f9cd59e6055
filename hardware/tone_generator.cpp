#include "hardware/tone_generator.h"

#include "codec/tone_tables.h"
#include "hardware/port_config.h"
#include "platform/pit.h"
#include "platform/speaker.h"
#include "platform/uart.h"

namespace {
constexpr uint8_t LowByteMask = 0xFF;

// a / b rounded to the nearest integer, halves away from zero (a, b > 0).
uint32_t RoundedQuotient(uint32_t a, uint32_t b) { return (2 * a + b) / (2 * b); }
}  // namespace

void StartTone(uint8_t toneIndex, bool viaModem) {
  uint32_t frequency = ToneFrequencyHz[toneIndex];
  DisableInterrupts();
  PortOut(Pit::Control, Pit::Channel2SquareWave);
  uint32_t speakerDivisor = RoundedQuotient(Pit::ClockHz, frequency);
  PortOut(Pit::Channel2, static_cast<uint8_t>(speakerDivisor & LowByteMask));
  PortOut(Pit::Channel2, static_cast<uint8_t>(speakerDivisor >> 8));
  SpeakerGateOn();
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
  SpeakerGateOff();
  PortOut(UartPorts.Ier, Ier::ModemStatus);
}
