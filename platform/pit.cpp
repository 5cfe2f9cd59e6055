/*
 * Waits by polling channel 0 and summing the clocks between successive readings.
 */
#include "platform/pit.h"

namespace {
constexpr int32_t ReadingWrap = 32768;

int16_t ReadChannel0Signed() {
  // Interrupts are on afterwards, whatever their state before.
  DisableInterrupts();
  uint16_t reading = LatchTimerChannel0();
  EnableInterrupts();
  return static_cast<int16_t>(reading);
}
}  // namespace

uint16_t LatchTimerChannel0() {
  PortOut(Pit::Control, Pit::LatchChannel0);
  uint8_t low = PortIn(Pit::Channel0);
  uint8_t high = PortIn(Pit::Channel0);
  return static_cast<uint16_t>(low | (high << 8));
}

void DelayMs(int32_t milliseconds) {
  int32_t target = DelayTargetClocks(milliseconds);
  int32_t sum = 0;
  int16_t previous = ReadChannel0Signed();
  do {
    int16_t current = ReadChannel0Signed();
    // Readings fall by 2 per clock; taken as signed they jump once per half cycle.
    int32_t delta = (static_cast<int32_t>(previous) - current) / 2;
    // From -32766 to 32766 the halved difference is -32766; adding 32768 gives the 2 clocks that
    // passed. Readings must therefore come less than a half cycle apart.
    if (current > previous) delta += ReadingWrap;
    sum += delta;
    previous = current;
  } while (!(sum > target));
}
