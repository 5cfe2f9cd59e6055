// The modem's front ends by name: each makes the edges of a clean tone.
#include "pc/modem/front_end.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

TEST(FrontEnds, EachNameMakesItsKindAndAnUnknownNameNone) {
  const std::vector<std::string> names = pc::FrontEndNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "hamcomm"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), pc::DefaultFrontEnd), names.end());
  EXPECT_EQ(pc::FindFrontEnd("no such converter"), nullptr);
  EXPECT_EQ(pc::FindFrontEnd(""), nullptr);
  const uint32_t rate = 22050;
  const double hz = 1400, seconds = 0.07;  // a ZVEI-1 '4'; the set's tones last 70 ms
  std::vector<float> tone(static_cast<size_t>(rate * seconds));
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(0.5 * std::sin(2 * Pi * hz * static_cast<double>(i) / rate));
  for (const std::string& name : names) {
    const pc::FrontEndKind* kind = pc::FindFrontEnd(name);
    ASSERT_NE(kind, nullptr) << name;
    EXPECT_EQ(kind->name, name);
    std::unique_ptr<pc::FrontEnd> frontEnd = kind->make(rate);
    frontEnd->Push(tone.data(), tone.size());
    frontEnd->Finish();
    size_t edges = 0;
    uint64_t clock, last = 0;
    while (frontEnd->PopEdge(clock)) {
      EXPECT_GE(clock, last) << name;
      last = clock;
      ++edges;
    }
    // Two edges a cycle; a front end may take a few cycles to decide.
    EXPECT_GT(static_cast<double>(edges), 0.8 * 2 * hz * seconds) << name;
    EXPECT_LE(static_cast<double>(edges), 2 * hz * seconds + 2) << name;
  }
}

}  // namespace
