// Filling DSR's gaps within a tone: evenly, in the queue's own half cycle, and only where
// the gap holds a whole number of them closely enough.
#include "pc/modem/edge_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint64_t> Filled(const std::vector<uint64_t>& clocks, double longest, double tolerance, const uint64_t* before) {
  pc::EdgeQueue queue;
  for (uint64_t c : clocks) queue.Push(c);
  queue.FillGaps(longest, tolerance, before);
  std::vector<uint64_t> out;
  for (uint64_t c; queue.Pop(c);) out.push_back(c);
  return out;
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

}  // namespace
