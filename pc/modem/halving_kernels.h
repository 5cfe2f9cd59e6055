#pragma once
// The kernels of the two front ends' rate halvings (rate_halving.h).
#include <cstddef>
#include <cstring>

namespace pc {

constexpr size_t HalvingChunkLimit = 4096;  // inputs through a kernel at once

// The HamComm model's: (1 3 3 1)/8. The binomial kernel has no negative taps (so no
// ringing around a step), a linear phase (a constant delay of 1.5 input samples) and a
// triple zero at the input's Nyquist frequency, so what would fold onto the tones is at
// least 36 dB down when at least 20 kHz remains.
struct BinomialKernel {
  using Sample = double;
  static constexpr size_t Taps = 4;
  static constexpr size_t Slack = 0;
  static void Filter(const double* x, size_t outputs, double* out) {
    for (size_t m = 0; m < outputs; ++m) {
      const double* w = x + 2 * m;
      out[m] = (w[0] + w[3] + 3 * (w[1] + w[2])) * 0.125;
    }
  }
};

// The tone filter's: an 11-tap half-band filter, flat to 0.25 dB at 2800 Hz, whose taps
// between are 0 and whose centre is 1/2. Its taps 0, 2, 4, 6, 8, 10 are every other
// sample from the window's start (the even phase), its centre 5 is in the other; the two
// phases are split four pairs at a time, and four outputs computed at once.
struct HalfBandKernel {
  using Sample = float;
  static constexpr size_t Taps = 11;
  static constexpr size_t Slack = 32;  // the phases are split past the end
  static constexpr size_t OutputLimit = HalvingChunkLimit / 2 + 1;
  static constexpr float Outer = 3.0f / 512, Middle = -25.0f / 512, Inner = 150.0f / 512;

  static void Filter(const float* x, size_t outputs, float* out) {
    using Vector4 = float __attribute__((vector_size(4 * sizeof(float))));
    float even[OutputLimit + Slack], odd[OutputLimit + Slack];
    const size_t pairs = outputs + Taps / 2;
    for (size_t q = 0; q < pairs; q += 4) {
      Vector4 a, b;
      std::memcpy(&a, x + 2 * q, sizeof a);
      std::memcpy(&b, x + 2 * q + 4, sizeof b);
      const Vector4 e = __builtin_shufflevector(a, b, 0, 2, 4, 6), o = __builtin_shufflevector(a, b, 1, 3, 5, 7);
      std::memcpy(even + q, &e, sizeof e);
      std::memcpy(odd + q, &o, sizeof o);
    }
    size_t m = 0;
    for (; m + 4 <= outputs; m += 4) {
      Vector4 e0, e1, e2, e3, e4, e5, centre;
      std::memcpy(&e0, even + m, sizeof e0);
      std::memcpy(&e1, even + m + 1, sizeof e1);
      std::memcpy(&e2, even + m + 2, sizeof e2);
      std::memcpy(&e3, even + m + 3, sizeof e3);
      std::memcpy(&e4, even + m + 4, sizeof e4);
      std::memcpy(&e5, even + m + 5, sizeof e5);
      std::memcpy(&centre, odd + m + 2, sizeof centre);
      const Vector4 y = Outer * (e0 + e5) + Middle * (e1 + e4) + Inner * (e2 + e3) + 0.5f * centre;
      std::memcpy(out + m, &y, sizeof y);
    }
    for (; m < outputs; ++m)
      out[m] = Outer * (even[m] + even[m + 5]) + Middle * (even[m + 1] + even[m + 4]) +
               Inner * (even[m + 2] + even[m + 3]) + 0.5f * odd[m + 2];
  }
};

}  // namespace pc
