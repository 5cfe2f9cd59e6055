#pragma once
// The receiver's audio band: a fourth-order Butterworth low-pass at 3.4 kHz (two biquads
// with the Butterworth Qs, by the bilinear transform pre-warped to keep the corner), above
// the highest tone (2800 Hz) and within 8 kHz audio's own band. A decaying silence
// settles to exact zeros, never to denormal numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "pc/modem/settled_level.h"

namespace pc {

class AudioBand {
 public:
  static constexpr double CornerHz = 3400;

  explicit AudioBand(double sampleRate);

  // One section, transposed direct form II.
  struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;
  };
  // The filter's state for a run of samples, to be kept in registers: Begin, Step for
  // each sample, End.
  struct Run {
    Biquad first, second;
    double Step(double x) {
      if (x == 0) {
        const bool firstSettled = Settle(first), secondSettled = Settle(second);  // both flushed
        if (firstSettled && secondSettled) return 0;
      }
      x = Section(second, Section(first, x));
      return std::fabs(x) < SettledLevel ? 0 : x;
    }
  };
  Run Begin() const { return Run{sections_[0], sections_[1]}; }
  void End(const Run& run) {
    sections_[0] = run.first;
    sections_[1] = run.second;
  }
  // Filters `count` samples in place.
  void Process(double* samples, size_t count) {
    Run run = Begin();
    for (size_t i = 0; i < count; ++i) samples[i] = run.Step(samples[i]);
    End(run);
  }
  // Every state is zero: a zero input gives zeros.
  bool Settled() const { return IsSettled(sections_[0]) && IsSettled(sections_[1]); }

 private:
  static bool IsSettled(const Biquad& f) { return f.z1 == 0 && f.z2 == 0; }
  static double Section(Biquad& f, double x) {
    const double y = f.b0 * x + f.z1;
    f.z1 = f.b1 * x - f.a1 * y + f.z2;
    f.z2 = f.b2 * x - f.a2 * y;
    return y;
  }
  // Tiny states are flushed only in silence, not on every sample.
  static bool Settle(Biquad& f) {
    if (std::fabs(f.z1) < SettledLevel) f.z1 = 0;
    if (std::fabs(f.z2) < SettledLevel) f.z2 = 0;
    return f.z1 == 0 && f.z2 == 0;
  }

  Biquad sections_[2];
};

}  // namespace pc
