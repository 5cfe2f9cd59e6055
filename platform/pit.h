#pragma once
// The 8253/8254 programmable interval timer, as the system uses it.
#include <cstdint>

#include "platform/platform.h"

namespace Pit {
constexpr IoPort Channel0{0x40};
constexpr IoPort Channel2{0x42};
constexpr IoPort Control{0x43};
constexpr uint8_t Channel0SquareWave = 0x36;  // channel 0, low then high byte, mode 3, binary
constexpr uint8_t Channel2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3, binary
constexpr uint8_t LatchChannel0 = 0x06;       // counter-latch command for channel 0
constexpr uint32_t ClockHz = 1193180;         // timer clocks per second
constexpr uint32_t ClocksPerTick = 65536;
}  // namespace Pit

// Latches channel 0 and reads it, low byte first. The caller keeps interrupts off, so
// that no other latch falls between the command and the two reads.
uint16_t LatchTimerChannel0();

namespace DelayTarget {
constexpr int32_t WholeClocksPerMs = Pit::ClockHz / 1000;                // 1193.18 timer clocks per millisecond:
constexpr int32_t HundredthClocksPerMs = (Pit::ClockHz % 1000) / 10;  // the whole part and the hundredths
constexpr int32_t LongestExactMs = 1799000;  // about 30 minutes; beyond, the target would overflow
}  // namespace DelayTarget

// The timer clocks that DelayMs waits for, rounded halves away from zero; counts beyond
// the longest exact delay wait as long as that.
constexpr int32_t DelayTargetClocks(int32_t milliseconds) {
  // Bounded before the sign is taken off: the most negative count has no positive twin.
  int32_t magnitude = milliseconds < -DelayTarget::LongestExactMs ? DelayTarget::LongestExactMs
                      : milliseconds > DelayTarget::LongestExactMs ? DelayTarget::LongestExactMs
                      : milliseconds < 0                           ? -milliseconds
                                                                   : milliseconds;
  int32_t clocks = magnitude * DelayTarget::WholeClocksPerMs + (magnitude * DelayTarget::HundredthClocksPerMs + 50) / 100;
  return milliseconds < 0 ? -clocks : clocks;
}

// Busy-waits on channel 0 until more than DelayTargetClocks have passed.
void DelayMs(int32_t milliseconds);
