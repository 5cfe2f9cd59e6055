#pragma once
// Tones on the speaker (timer channel 2) and on TxD (a stream of 55h at twice the
// tone's frequency), and the busy-wait delay on timer channel 0.
#include <cstdint>

namespace DelayTarget {
constexpr int32_t WholeClocksPerMs = 1193;      // 1193.18 timer clocks per millisecond:
constexpr int32_t HundredthClocksPerMs = 18;    // the whole part and the hundredths
constexpr int32_t LongestExactMs = 1799000;     // about 30 minutes; beyond, the target would overflow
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

void StartTone(uint8_t toneIndex, bool viaModem);
void StopTone();
void DelayMs(int32_t milliseconds);
