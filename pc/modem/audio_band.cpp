/*
 * Derives both low-pass sections' coefficients from the sample rate, once, at construction.
 */
#include "pc/modem/audio_band.h"

namespace pc {
namespace {
constexpr double Pi = 3.14159265358979323846;
constexpr double ButterworthQ[2] = {0.54119610, 1.30656296};
}  // namespace

AudioBand::AudioBand(double sampleRate) {
  // At 8000 Hz the angle is 76.5 degrees and k about 4.17; at 6800 Hz it would reach 90.
  const double k = std::tan(Pi * CornerHz / sampleRate);
  for (int i = 0; i < 2; ++i) {
    const double q = ButterworthQ[i];
    const double norm = 1 / (1 + k / q + k * k);
    Biquad& f = sections_[i];
    f.b0 = k * k * norm;
    f.b1 = 2 * f.b0;
    f.b2 = f.b0;
    f.a1 = 2 * (k * k - 1) * norm;
    f.a2 = (1 - k / q + k * k) * norm;
  }
}

}  // namespace pc
