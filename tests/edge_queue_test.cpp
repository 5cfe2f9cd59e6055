// Filling DSR's gaps within a tone: evenly, in the queue's own half cycle, and only where
// the gap holds a whole number of them closely enough. A tone's runs of edges as an even
// wave, and its cycle measured over its middle intervals.
#include "pc/modem/edge_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

pc::EdgeQueue Queue(const std::vector<uint64_t>& clocks) {
  pc::EdgeQueue queue;
  for (uint64_t c : clocks) queue.Push(c);
  return queue;
}

std::vector<uint64_t> Clocks(pc::EdgeQueue& queue) {
  std::vector<uint64_t> out;
  for (uint64_t c; queue.Pop(c);) out.push_back(c);
  return out;
}

std::vector<uint64_t> Filled(const std::vector<uint64_t>& clocks, double longest, double tolerance, const uint64_t* before) {
  pc::EdgeQueue queue = Queue(clocks);
  queue.FillGaps(longest, tolerance, before);
  return Clocks(queue);
}

TEST(EdgeQueue, GapsAreFilledInTheQueuesOwnHalfCycleWhereTheyHoldAWholeNumberOfIt) {
  // Half cycles of 500 clocks (a tone near 1193 Hz); DSR still for over 750 is a gap.
  const uint64_t before = 8500;
  struct Case {
    std::string name;
    std::vector<uint64_t> clocks;
    const uint64_t* before;
    std::vector<uint64_t> expected;
  };
  const Case cases[] = {
      {"no gap", {10000, 10500, 11000, 11500}, nullptr, {10000, 10500, 11000, 11500}},
      {"a gap of four half cycles", {10000, 10500, 11000, 13000, 13500}, nullptr,
       {10000, 10500, 11000, 11500, 12000, 12500, 13000, 13500}},
      // 2008 clocks in 4 half cycles of 502: within the tolerance, spread evenly.
      {"a gap a little long", {10000, 10500, 11000, 13008, 13508}, nullptr,
       {10000, 10500, 11000, 11502, 12004, 12506, 13008, 13508}},
      // 2250 clocks: 4.5 half cycles, the wave at its two ends out of step.
      {"a gap of no whole number", {10000, 10500, 11000, 13250, 13750}, nullptr, {10000, 10500, 11000, 13250, 13750}},
      {"from an edge passed on before", {10000, 10500, 11000}, &before, {9000, 9500, 10000, 10500, 11000}},
      {"one edge alone", {10000}, nullptr, {10000}},
  };
  for (const Case& c : cases) EXPECT_EQ(Filled(c.clocks, 750, 2.5, c.before), c.expected) << c.name;
}

TEST(EdgeQueue, EachRunBecomesAnEvenWaveWhoseEveryTwoIntervalsMakeTheCycle) {
  struct Case {
    std::string name;
    std::vector<uint64_t> clocks;
    uint64_t cycle;
    std::vector<uint64_t> expected;
    bool even = true;  // every two intervals within a run make the cycle
  };
  const Case cases[] = {
      // Jittered halves of a 641-clock cycle ('L'), as noise leaves them: some pairs 642.
      {"an odd cycle", {1000, 1322, 1640, 1963, 2282}, 641, {1000, 1321, 1641, 1962, 2282}},
      {"an even cycle", {1000, 1322, 1640, 1963}, 642, {1000, 1321, 1642, 1963}},
      // A gap longer than 480 clocks parts two runs; each starts from its own first edge.
      {"two runs", {1000, 1322, 1640, 3000, 3318, 3641}, 641, {1000, 1321, 1641, 3000, 3321, 3641}},
      // The first run's wave would end past the second run's start: it stays as it came.
      {"a run that would overrun the next", {1000, 1300, 1600, 1900, 2400}, 1000, {1000, 1300, 1600, 1900, 2400}, false},
      {"no cycle", {1000, 1322, 1640}, 0, {1000, 1322, 1640}, false},
  };
  for (const Case& c : cases) {
    pc::EdgeQueue queue = Queue(c.clocks);
    queue.EvenOut(480, c.cycle);
    const std::vector<uint64_t> out = Clocks(queue);
    EXPECT_EQ(out, c.expected) << c.name;
    for (size_t i = 2; c.even && i < out.size(); ++i)
      if (out[i] - out[i - 1] <= 480 && out[i - 1] - out[i - 2] <= 480) EXPECT_EQ(out[i] - out[i - 2], c.cycle) << c.name << ", edge " << i;
  }
}

TEST(EdgeQueue, TheMeanIntervalIsTakenOverTheSharesOfTheIntervalsAsked) {
  // Ten intervals: four of 330 as the tone opens the lower row, five of 320, one of 310 as
  // the resonator rings on after it; and a gap, which is no interval of the tone.
  const pc::EdgeQueue queue = Queue({0, 330, 660, 990, 1320, 1640, 1960, 5000, 5320, 5640, 5960, 6270});
  EXPECT_DOUBLE_EQ(queue.MeanInterval(480, 0.4, 0.9), 320);
  EXPECT_DOUBLE_EQ(queue.MeanInterval(480, 0, 1), 3230.0 / 10);
  EXPECT_DOUBLE_EQ(pc::EdgeQueue().MeanInterval(480, 0, 1), 0);
}

}  // namespace
