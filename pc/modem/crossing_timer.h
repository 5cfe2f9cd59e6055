#pragma once
// Times a zero crossing of the band-limited signal between two of its samples. At 8 kHz a
// 2800 Hz cycle spans less than three samples, so a straight line between the samples
// would misplace it by tens of timer clocks: the signal between them is rebuilt with a
// windowed sinc on a grid of KernelPhases points, and the crossing taken between the two
// grid points around it.
#include <cstddef>
#include <cstdint>

namespace pc {

class CrossingTimer {
 public:
  // Taps on either side of the interpolation, and the sub-sample grid it is evaluated on;
  // a crossing can be timed once this many samples after it have been stored.
  static constexpr int KernelHalfWidth = 12;
  static constexpr int KernelPhases = 32;
  static constexpr int LookAheadSamples = KernelHalfWidth - 1;
  static constexpr size_t RingSize = 64;  // a power of two holding the interpolation window

  // Sample m stands for input sample m * decimation - (decimation - 1) / 2 of audio at
  // `inputRate`: each halving delays by 1.5 of its input samples.
  CrossingTimer(uint32_t inputRate, uint32_t decimation);

  // Sample `index` of the signal (the ring's zeros stand for the silence before sample 0);
  // samples are put in ascending order, and one not put is a zero of a ring of zeros.
  void Put(uint64_t index, double value) {
    const size_t slot = (index + KernelHalfWidth) & RingMask;
    ring_[slot] = value;
    ring_[slot + RingSize] = value;
  }
  double At(uint64_t index) const { return ring_[(index + KernelHalfWidth) & RingMask]; }
  // The timer clock, rounded, where the signal goes from sample index - 1 to `sign` at
  // sample index; the look-ahead after `index` must be stored.
  uint64_t CrossingClock(uint64_t index, int sign) const { return ClockAt(index - 1, CrossingFraction(index, sign)); }

 private:
  static constexpr size_t RingMask = RingSize - 1;
  double CrossingFraction(uint64_t index, int sign) const;
  void ReconstructPair(const double* window, int phase, double& atPhase, double& atNext) const;
  [[gnu::always_inline]] static inline double CubicCrossing(double before, double from, double to, double after);
  uint64_t ClockAt(uint64_t index, double fraction) const;

  uint32_t inputRate_;
  uint32_t decimation_;
  // Each sample is stored twice, RingSize apart, so that every interpolation window is
  // one contiguous run.
  double ring_[2 * RingSize] = {};
  const double (*kernel_)[2 * KernelHalfWidth];  // the interpolation weights, by phase
};

}  // namespace pc
