// The receiver's audio band: a fourth-order Butterworth low-pass at 3.4 kHz.
#include "pc/modem/audio_band.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

// The steady gain for a sine, from the output's amplitude after the filter has settled.
double GainAt(double rate, double hz) {
  pc::AudioBand band(rate);
  const size_t n = static_cast<size_t>(rate / 2);
  std::vector<double> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = std::sin(2 * Pi * hz * static_cast<double>(i) / rate);
  band.Process(s.data(), n);
  // Only the second half of the samples is summed, which leaves out the filter's start-up. A sine
  // of amplitude A has a mean square of A²/2, hence the factor 2: amplitude 0.5 gives 0.125, and
  // the root of 0.25 is 0.5 again.
  double sum = 0;
  for (size_t i = n / 2; i < n; ++i) sum += s[i] * s[i];
  return std::sqrt(2 * sum / static_cast<double>(n - n / 2));
}

double Decibels(double gain) { return 20 * std::log10(gain); }

TEST(AudioBand, TonesPassTheCornerIsThreeDecibelsAndAWhistleAboveIsGone) {
  for (double rate : {11025.0, 22050.0, 24000.0, 32000.0}) {
    for (double hz : {800.0, 1400.0, 2000.0}) EXPECT_NEAR(Decibels(GainAt(rate, hz)), 0, 0.2) << rate << " / " << hz;
    EXPECT_NEAR(Decibels(GainAt(rate, 2800)), 0, 1.0) << rate;
    EXPECT_NEAR(Decibels(GainAt(rate, pc::AudioBand::CornerHz)), -3.01, 0.1) << rate;
    // A 9 kHz sine needs a rate above 18 kHz; at 11025 Hz it would fold back to 2025 Hz, inside
    // the pass band.
    if (rate > 18000) {
      EXPECT_LT(Decibels(GainAt(rate, 9000)), -30) << rate;
    }
  }
}

TEST(AudioBand, AfterAToneTheFilterSettlesToExactZeros) {
  pc::AudioBand band(22050);
  std::vector<double> s(22050, 0.0);
  // The tone fills the first 0.1 s; the other 0.9 s is silence for the filter to run down in.
  for (size_t i = 0; i < 2205; ++i) s[i] = 0.5 * std::sin(2 * Pi * 1400 * static_cast<double>(i) / 22050);
  band.Process(s.data(), s.size());
  EXPECT_TRUE(band.Settled());
  EXPECT_EQ(s.back(), 0.0) << "no denormal tail";
}

}  // namespace
