// The sender's plan: tones, lengths and silences of a text, without the machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/send_plan.h"
#include "codec/tone_tables.h"

namespace {

// Expected output for one character that yields a tone; the defaulted comparison lets whole
// vectors of steps be checked at once.
struct Step {
  uint8_t row;
  int32_t toneMs, silenceMs;
  bool operator==(const Step&) const = default;
};
void PrintTo(const Step& s, std::ostream* os) { *os << "{row " << int(s.row) << ", " << s.toneMs << ", " << s.silenceMs << "}"; }

Step Short(uint8_t row) { return {row, 70, 0}; }
Step Long(uint8_t row) { return {row, 1000, 1000}; }
// V and K share the rows of U and J, so only the 3500 ms length tells them apart.
Step ExtraLong(uint8_t row) { return {row, 3500, 1000}; }
constexpr uint8_t RowE = 11, RowU = 15, RowJ = 17;

struct Case {
  std::string text;
  std::vector<Step> steps;
  // Counts the 70 ms steps, repeat tones included: "UU" gives 1, for its second tone alone.
  uint8_t shortTones;
};

TEST(SendPlan, EachCharacterBecomesItsToneOrNothing) {
  // Repeats are judged against the character after substitution: in "1111" the second 1 becomes E,
  // so the third differs from its predecessor and goes out as 1 again.
  const Case cases[] = {
      {"12345", {Short(1), Short(2), Short(3), Short(4), Short(5)}, 5},
      {"123456", {Short(1), Short(2), Short(3), Short(4), Short(5), Short(6)}, 6},
      {"11234", {Short(1), Short(RowE), Short(2), Short(3), Short(4)}, 5},
      {"1111", {Short(1), Short(RowE), Short(1), Short(RowE)}, 4},
      {"u", {Long(RowU)}, 0},
      {"j", {Long(RowJ)}, 0},
      {"V", {ExtraLong(RowU)}, 0},
      {"k", {ExtraLong(RowJ)}, 0},
      {"UU", {Long(RowU), Short(RowE)}, 1},
      {"1AA2", {Short(1), Short(RowE), Short(2)}, 3},
      {"1A1", {Short(1), Short(1)}, 2},
      {"ACHLPW", {}, 0},
      {"0E", {Short(10), Short(RowE)}, 2},
      {"EE", {Short(RowE), Short(RowE)}, 2},  // the second equals the first after substitution
      {"\x81\x81", {Short(RowE)}, 1},        // beyond ASCII nothing is upper-cased, a pair still repeats
      {"", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SendPlan plan;
    StartSendPlan(plan);
    std::vector<Step> steps;
    for (unsigned char ch : c.text) {
      PlannedTone t = PlanCharacter(plan, ch);
      // A character without a tone adds no step but still counts as the predecessor: the second A
      // of "1AA2" becomes a repeat tone, and the A in "1A1" keeps the second 1 a plain digit.
      if (t.tone == NoTone) continue;
      steps.push_back({t.tone, t.toneMs, t.silenceMs});
    }
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(plan.shortTones, c.shortTones);
  }
}

TEST(SendPlan, AStartedPlanForgetsThePreviousText) {
  SendPlan plan;
  StartSendPlan(plan);
  PlanCharacter(plan, '1');
  // Without this restart the second '1' would match the first and come out as row 11, with a count
  // of 2.
  StartSendPlan(plan);
  EXPECT_EQ(PlanCharacter(plan, '1').tone, 1) << "not the repeat tone";
  EXPECT_EQ(plan.shortTones, 1);
}

}  // namespace
