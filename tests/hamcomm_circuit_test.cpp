// The HamComm circuit: the coupling's high-pass and the comparator with its offset.
#include "pc/modem/hamcomm_circuit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/timer_clock.h"

namespace {

using testing_support::TimerClockHz;

constexpr double Pi = 3.14159265358979323846;

TEST(Coupling, AStepDecaysWithTheTimeConstantAndSettlesToZero) {
  const double rate = 8000;
  pc::Coupling coupling(rate);
  std::vector<double> step(static_cast<size_t>(rate), 0.5), out(step.size());
  coupling.Process(step.data(), step.size(), out.data());
  // The tolerance leaves room for the first output to have decayed slightly already; the ratio
  // below divides by out[0] so that this cancels out, leaving e^-1, about 0.368, after one time
  // constant.
  EXPECT_NEAR(out[0], 0.5, 0.005) << "the capacitor passes the step";
  const size_t oneTimeConstant = static_cast<size_t>(pc::Coupling::TimeConstant * rate);
  EXPECT_NEAR(out[oneTimeConstant] / out[0], std::exp(-1.0), 0.01);
  // Exact equality on purpose: a plain exponential only approaches zero, so the filter has to end
  // its tail at a true 0.
  EXPECT_EQ(out.back(), 0.0);
  EXPECT_TRUE(coupling.Settled());
  // The last input is the level fed in, still 0.5 although the output has died away.
  EXPECT_EQ(coupling.LastInput(), 0.5);
}

TEST(Coupling, TheCornerIsWhereTheGainIsHalfThePower) {
  const double rate = 8000, corner = 1 / (2 * Pi * pc::Coupling::TimeConstant);
  for (double hz : {corner, 100.0, 1000.0}) {
    pc::Coupling coupling(rate);
    const size_t n = static_cast<size_t>(rate * 2);
    std::vector<double> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = std::sin(2 * Pi * hz * static_cast<double>(i) / rate);
    // Input and output are the same buffer, so Process must work in place.
    coupling.Process(s.data(), n, s.data());
    double peak = 0;
    // Only the second half is measured, after the start-up transient has died away.
    for (size_t i = n / 2; i < n; ++i) peak = std::fmax(peak, std::fabs(s[i]));
    // Gain of a first-order high-pass; at the corner itself it is 1 / sqrt(2), about 0.707, which
    // is half the power.
    const double expected = 1 / std::sqrt(1 + (corner / hz) * (corner / hz));
    EXPECT_NEAR(peak, expected, 0.01) << hz << " Hz";
  }
}

// Samples of the comparator's input at 8 kHz, undecimated.
class ComparatorInput : public ::testing::Test {
 protected:
  void Feed(double level, size_t count) {
    for (size_t i = 0; i < count; ++i) input_.push_back(level);
  }
  // Builds a new timer and comparator for each call and leaves input_ as it is. Finish comes
  // before the popping, so that edges still held back at the end of the input are counted too.
  std::vector<uint64_t> Edges() {
    pc::CrossingTimer timer(Rate, 1);
    pc::Comparator comparator(timer);
    comparator.Process(input_.data(), input_.size());
    comparator.Finish();
    std::vector<uint64_t> edges;
    uint64_t clock;
    while (comparator.PopEdge(clock)) edges.push_back(clock);
    return edges;
  }
  static double ClockOfSample(size_t n) { return static_cast<double>(n) * TimerClockHz / Rate; }
  static constexpr uint32_t Rate = 8000;
  std::vector<double> input_;
};

TEST_F(ComparatorInput, AnExcursionWithinTheOffsetFlipsNothing) {
  const double offset = pc::Comparator::OffsetLevel;
  Feed(10 * offset, 40);
  Feed(-0.5 * offset, 40);  // over to the other side, but not beyond the offset
  Feed(10 * offset, 40);
  EXPECT_TRUE(Edges().empty());
}

TEST_F(ComparatorInput, TheEdgeIsTimedAtTheCrossingThatBeganTheExcursion) {
  const double offset = pc::Comparator::OffsetLevel;
  Feed(10 * offset, 40);
  // Index 40, the first sample below zero: the crossing lies between samples 39 and 40, while the
  // offset is passed only at sample 60. An edge timed at that later point would break the upper
  // bound below.
  const size_t crossing = input_.size();
  Feed(-0.5 * offset, 20);  // the crossing; still within the offset
  Feed(-1.5 * offset, 40);  // now beyond it
  std::vector<uint64_t> edges = Edges();
  ASSERT_EQ(edges.size(), 1u);
  // One clock either way allows for rounding to whole clocks.
  EXPECT_GE(static_cast<double>(edges[0]), ClockOfSample(crossing - 1) - 1);
  EXPECT_LE(static_cast<double>(edges[0]), ClockOfSample(crossing) + 1);
}

TEST_F(ComparatorInput, TheFirstSideCountsOnlyBeyondTheOffset) {
  const double offset = pc::Comparator::OffsetLevel;
  Feed(0.5 * offset, 40);   // not yet a side
  // The level passes through zero here, but with no side held before it there is nothing to flip.
  Feed(-1.5 * offset, 40);  // the first side: no edge
  Feed(1.5 * offset, 40);   // an edge
  EXPECT_EQ(Edges().size(), 1u);
}

}  // namespace
