// A resonator bank on its own, with frequencies of its own.
#include "pc/modem/resonator_bank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Rate = 8000;
constexpr pc::ResonatorBank::Tuning Narrow = {20, 8.7, 0.050};

// Powers after `seconds` of a sine at `hz` of amplitude `amplitude`.
std::vector<float> PowersAfter(pc::BankVectors vectors, double hz, double amplitude, double seconds) {
  const double bankHz[] = {600, 900, 1200};
  pc::ResonatorBank bank(bankHz, 3, Rate, Narrow, vectors);
  float block[pc::ResonatorBank::BlockSamples];
  const int blocks = static_cast<int>(seconds * Rate / pc::ResonatorBank::BlockSamples);
  uint64_t n = 0;
  for (int b = 0; b < blocks; ++b) {
    bank.BeginBlock(n);
    for (float& x : block) x = static_cast<float>(amplitude * std::sin(2 * Pi * hz * static_cast<double>(n++) / Rate));
    bank.Step(block);
  }
  return {bank.Power(), bank.Power() + bank.Count()};
}

// A sine of amplitude A settles to A^2 / 4 in its own resonator; the others, 300 Hz and
// more away, hold some 28 dB less (a one-pole of 20 Hz band, 300 Hz off).
TEST(ResonatorBank, ASineSettlesInItsOwnResonatorOnly) {
  const double amplitude = 0.2;
  for (int own = 0; own < 3; ++own) {
    const double hz = 600 + 300 * own;
    const std::vector<float> power = PowersAfter(pc::BankVectors::Widest, hz, amplitude, 0.5);
    for (int r = 0; r < 3; ++r) {
      if (r == own) EXPECT_NEAR(power[r], amplitude * amplitude / 4, 0.002 * amplitude * amplitude) << hz;
      else EXPECT_LT(power[r], 2e-3 * power[own]) << hz << " in resonator " << r;
    }
  }
}

TEST(ResonatorBank, FourLanesGiveTheBitsOfTheWidest) {
  for (double hz : {600.0, 750.0, 1190.0})
    EXPECT_EQ(PowersAfter(pc::BankVectors::FourLanes, hz, 0.1, 0.2), PowersAfter(pc::BankVectors::Widest, hz, 0.1, 0.2)) << hz;
}

}  // namespace
