// A halving of the sample rate: a kernel, then every other sample; how many halvings each front end runs.
#include "pc/modem/rate_halving.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

std::vector<double> Halve(const std::vector<double>& in, size_t chunk) {
  pc::RateHalving<pc::BinomialKernel> halving;
  std::vector<double> out(in.size() / 2 + 1);
  size_t produced = 0;
  for (size_t i = 0; i < in.size(); i += chunk)
    produced += halving.Process(in.data() + i, std::min(chunk, in.size() - i), out.data() + produced);
  out.resize(produced);
  return out;
}

std::vector<double> Sine(double cyclesPerSample, size_t n) {
  std::vector<double> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = std::sin(2 * Pi * cyclesPerSample * static_cast<double>(i) + 0.4);
  return s;
}

TEST(RateHalving, OneOutputPerPairWhateverTheChunking) {
  const std::vector<double> in = Sine(0.013, 1001);
  const std::vector<double> whole = Halve(in, in.size());
  EXPECT_EQ(whole.size(), 500u);
  for (size_t chunk : {1, 2, 3, 7, 64, 333}) EXPECT_EQ(Halve(in, chunk), whole) << "chunks of " << chunk;
}

TEST(RateHalving, ASteadyLevelPassesAndTheInputsNyquistIsGone) {
  std::vector<double> level(100, 0.25), nyquist(100);
  for (size_t i = 0; i < nyquist.size(); ++i) nyquist[i] = i % 2 ? -0.5 : 0.5;
  const std::vector<double> a = Halve(level, 100), b = Halve(nyquist, 100);
  for (size_t k = 2; k < a.size(); ++k) {
    EXPECT_DOUBLE_EQ(a[k], 0.25) << k;
    EXPECT_DOUBLE_EQ(b[k], 0.0) << k;
  }
}

// Output k stands for input sample 2k + 1 - 1.5: a slow sine comes out at that time, a
// little weaker (the kernel's gain at its frequency).
TEST(RateHalving, TheDelayIsOneAndAHalfInputSamples) {
  const double f = 0.01;  // cycles per input sample
  const std::vector<double> out = Halve(Sine(f, 2000), 2000);
  const double gain = std::cos(Pi * f) * std::cos(Pi * f) * std::cos(Pi * f);
  for (size_t k = 4; k < out.size(); ++k) {
    const double t = 2.0 * static_cast<double>(k) + 1 - 1.5;
    ASSERT_NEAR(out[k], gain * std::sin(2 * Pi * f * t + 0.4), 1e-12) << k;
  }
}

// The tone filter's half-band kernel in the same stage: whatever the chunking, one output
// per pair, a steady level passes at its gain of 1.
TEST(RateHalving, TheHalfBandKernelGivesOneOutputPerPairWhateverTheChunking) {
  std::vector<float> in(9001);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)) + 0.25);
  auto halve = [&](size_t chunk) {
    pc::RateHalving<pc::HalfBandKernel> halving;
    std::vector<float> out(in.size() / 2 + 1);
    size_t produced = 0;
    for (size_t i = 0; i < in.size(); i += chunk)
      produced += halving.Process(in.data() + i, std::min(chunk, in.size() - i), out.data() + produced);
    out.resize(produced);
    return out;
  };
  const std::vector<float> whole = halve(in.size());
  EXPECT_EQ(whole.size(), 4500u);
  for (size_t chunk : {1, 2, 3, 5, 4096, 5000}) EXPECT_EQ(halve(chunk), whole) << "chunks of " << chunk;
  std::vector<float> level(200, 0.5f);
  pc::RateHalving<pc::HalfBandKernel> halving;
  std::vector<float> out(101);
  const size_t produced = halving.Process(level.data(), level.size(), out.data());
  for (size_t k = 6; k < produced; ++k) EXPECT_FLOAT_EQ(out[k], 0.5f) << k;
}

// One place picks how often each front end halves: the tone filter while 8 kHz remains,
// the HamComm front end while 20 kHz remains.
TEST(RateHalving, TheDecimationOfEachFrontEnd) {
  struct Case {
    uint32_t rate, lowest, decimation;
  };
  const Case cases[] = {{8000, 8000, 1}, {11025, 8000, 1}, {16000, 8000, 2}, {22050, 8000, 2}, {44100, 8000, 4},
                        {96000, 8000, 8}, {22050, 20000, 1}, {39999, 20000, 1}, {40000, 20000, 2}, {96000, 20000, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(pc::DecimationFor(c.rate, c.lowest), c.decimation) << c.rate << " " << c.lowest;
    EXPECT_EQ(pc::RateHalvings<pc::BinomialKernel>(c.rate, c.lowest).Decimation(), c.decimation);
  }
}

}  // namespace
