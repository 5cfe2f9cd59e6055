// The crossing timer: a zero crossing between two samples, placed to a timer clock.
#include "pc/modem/crossing_timer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/timer_clock.h"

namespace {

using testing_support::TimerClockHz;

constexpr double Pi = 3.14159265358979323846;

struct Case {
  uint32_t inputRate, decimation;
  double hz;
};

// A sine's samples as the timer gets them (sample m at input sample m * d - (d - 1) / 2)
// and every crossing's clock against the sine's own.
TEST(CrossingTimer, ASinesCrossingsComeOutWithinAClock) {
  for (Case c : {Case{8000, 1, 800}, Case{8000, 1, 2800}, Case{22050, 1, 1400}, Case{48000, 2, 2800},
                 Case{96000, 4, 1060}}) {
    pc::CrossingTimer timer(c.inputRate, c.decimation);
    const double circuitRate = static_cast<double>(c.inputRate) / c.decimation;
    const double phase = 0.3;
    auto time = [&](uint64_t m) {
      return (static_cast<double>(m * c.decimation) - (c.decimation - 1) / 2.0) / c.inputRate;
    };
    auto value = [&](uint64_t m) { return 0.5 * std::sin(2 * Pi * c.hz * time(m) + phase); };
    const uint64_t n = static_cast<uint64_t>(0.05 * circuitRate);
    const uint64_t lookAhead = pc::CrossingTimer::LookAheadSamples;
    size_t checked = 0;
    for (uint64_t m = 0; m < n; ++m) {
      timer.Put(m, value(m));
      if (m < lookAhead + pc::CrossingTimer::KernelHalfWidth + 1) continue;
      const uint64_t index = m - lookAhead;
      const double before = value(index - 1), at = value(index);
      if ((before > 0) == (at > 0)) continue;
      const uint64_t clock = timer.CrossingClock(index, at > 0 ? 1 : -1);
      // The crossing of the sine between the two samples.
      const double k = std::ceil((2 * c.hz * time(index - 1) + phase / Pi));
      const double exact = ((k * Pi - phase) / (2 * Pi * c.hz)) * TimerClockHz;
      EXPECT_NEAR(static_cast<double>(clock), exact, 1.0) << c.inputRate << "/" << c.hz << " at " << index;
      ++checked;
    }
    EXPECT_GT(checked, 10u) << c.inputRate << "/" << c.hz;
  }
}

}  // namespace
