// Classifying one audio cycle against the tone table, and the three-slot majority vote.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <vector>

#include "codec/tone_classifier.h"
#include "codec/tone_tables.h"

namespace {

// Upper end of both sweeps, inclusive, so a table indexed by period needs 32768 entries.
constexpr uint16_t LongestMeasurablePeriod = 32767;
// Inclusive on both sides: row 1, centred on 1126, takes 1116 to 1136, which is 21 periods.
constexpr int Tolerance = 10;
constexpr int16_t ScoreLimit = 20;

// ---- ClassifyPeriod ---------------------------------------------------------------

struct PeriodCase {
  uint16_t period;
  uint8_t row;
};

class ClassifyEdges : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(ClassifyEdges, GivesTheFirstRowWithinTenClocks) {
  EXPECT_EQ(ClassifyPeriod(GetParam().period), GetParam().row) << "period " << GetParam().period;
}

// Pairs of neighbouring periods pin each edge from both sides: 1116 is still row 1 and 1115 is no
// tone. In an overlap the distance to the centre does not count, only the row order: 645 is nearer
// to row 16 (641) than to row 7 (652), yet gives 7.
INSTANTIATE_TEST_SUITE_P(
    Windows, ClassifyEdges,
    ::testing::Values(PeriodCase{1126, 1}, PeriodCase{1116, 1}, PeriodCase{1136, 1}, PeriodCase{1115, 0},
                      PeriodCase{1137, 0},
                      // '7' and 'L' share 642 to 651; the lower row takes them.
                      PeriodCase{645, 7}, PeriodCase{651, 7}, PeriodCase{642, 7}, PeriodCase{641, 16},
                      PeriodCase{631, 16}, PeriodCase{630, 0}, PeriodCase{662, 7}, PeriodCase{663, 0},
                      // '9' shares with 'P' below and 'J' above.
                      PeriodCase{532, 9}, PeriodCase{533, 9}, PeriodCase{531, 18}, PeriodCase{513, 18},
                      PeriodCase{512, 0}, PeriodCase{549, 9}, PeriodCase{552, 9}, PeriodCase{553, 17},
                      PeriodCase{569, 17}, PeriodCase{570, 0},
                      // 'C' is the 800 Hz cycle, not 810 Hz.
                      PeriodCase{1473, 0}, PeriodCase{1480, 0}, PeriodCase{1481, 13}, PeriodCase{1491, 13},
                      PeriodCase{1501, 13}, PeriodCase{1502, 0},
                      // Far from every row.
                      PeriodCase{0, 0}, PeriodCase{620, 0}, PeriodCase{LongestMeasurablePeriod, 0},
                      PeriodCase{65535, 0},
                      // The outermost rows' edges.
                      PeriodCase{416, 12}, PeriodCase{415, 0}, PeriodCase{1358, 14}, PeriodCase{1359, 0}));

// Painted window by window from the highest row down, so that a lower row wins where
// two windows overlap: a different route to the first-match rule.
std::vector<uint8_t> PaintedWindows() {
  std::vector<uint8_t> rowOf(LongestMeasurablePeriod + 1, NoTone);
  for (int i = ToneRowCount; i >= 1; --i) {
    // The index stays inside the table without a check, since the windows reach from 416 (row 12,
    // 426 - 10) to 1501 (row 13, 1491 + 10). Periods 642 to 651 are painted 16 first and then
    // overwritten with 7.
    for (int p = TonePeriodClocks[i] - Tolerance; p <= TonePeriodClocks[i] + Tolerance; ++p) rowOf[p] = i;
  }
  return rowOf;
}

TEST(ClassifySweep, EveryMeasurablePeriodMatchesThePaintedWindows) {
  const std::vector<uint8_t> rowOf = PaintedWindows();
  for (uint32_t p = 0; p <= LongestMeasurablePeriod; ++p) {
    // ASSERT stops at the first mismatch; one wrong window edge could otherwise report a long run
    // of periods.
    ASSERT_EQ(ClassifyPeriod(static_cast<uint16_t>(p)), rowOf[p]) << "period " << p;
  }
}

TEST(ClassifySweep, OnlyThreePairsShareAndTheLowerRowKeepsTheSharedPeriods) {
  // Periods are added in ascending order, so front() and back() of a row are its smallest and
  // largest accepted period.
  std::map<uint8_t, std::vector<uint16_t>> accepted;
  for (uint32_t p = 0; p <= LongestMeasurablePeriod; ++p) {
    uint8_t row = ClassifyPeriod(static_cast<uint16_t>(p));
    if (row != NoTone) accepted[row].push_back(static_cast<uint16_t>(p));
  }
  // A row hidden completely by lower rows would have no entry here, and the loop below would pass
  // over it unnoticed.
  ASSERT_EQ(accepted.size(), static_cast<size_t>(ToneRowCount));
  for (auto& [row, periods] : accepted) {
    SCOPED_TRACE(ToneChars[row]);
    // Each row's accepted periods are one unbroken run.
    EXPECT_EQ(periods.back() - periods.front() + 1u, periods.size());
    switch (row) {
      case 16:  // 'L' loses 642..651 to '7'
        EXPECT_EQ(periods.front(), 631);
        EXPECT_EQ(periods.back(), 641);
        break;
      case 18:  // 'P' loses 532..533 to '9'
        EXPECT_EQ(periods.front(), 513);
        EXPECT_EQ(periods.back(), 531);
        break;
      case 17:  // 'J' loses 549..552 to '9'
        EXPECT_EQ(periods.front(), 553);
        EXPECT_EQ(periods.back(), 569);
        break;
      default:
        EXPECT_EQ(periods.front(), TonePeriodClocks[row] - Tolerance);
        EXPECT_EQ(periods.back(), TonePeriodClocks[row] + Tolerance);
    }
  }
}

// ---- MajorityVote -----------------------------------------------------------------

struct Slot {
  // One candidate of the vote, with tone 0 marking an empty slot. The defaulted comparison lets
  // whole tables be compared with EXPECT_EQ.
  uint8_t tone;
  int16_t score;
  bool operator==(const Slot&) const = default;
};
using Table = std::array<Slot, CandidateSlots>;

// Copies the filter's two parallel arrays into one value, which later votes cannot change. Slots
// stand in ascending order of score, so index 2 is the leader and index 0 the next to be
// displaced.
Table Snapshot() {
  Table t;
  for (uint8_t k = 0; k < CandidateSlots; ++k) t[k] = {CandidateTones[k], CandidateScores[k]};
  return t;
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails. The cast matters
// because a uint8_t would be streamed as a character.
void PrintTo(const Slot& s, std::ostream* os) { *os << "(" << int(s.tone) << ", " << s.score << ")"; }

// Feeds the tones in order and keeps the answer to each vote. The filter carries its state from
// call to call, so two successive calls act as one longer stream.
std::vector<uint8_t> Votes(const std::vector<uint8_t>& tones) {
  std::vector<uint8_t> results;
  for (uint8_t t : tones) results.push_back(MajorityVote(t));
  return results;
}

class Vote : public ::testing::Test {
 protected:
  // The candidate slots outlive a test, so each one must start by emptying them.
  void SetUp() override { ResetMajorityFilter(); }
};

TEST_F(Vote, ResetEmptiesEverySlot) {
  Votes({1, 1, 2, 3, 3, 3});
  ResetMajorityFilter();
  EXPECT_EQ(Snapshot(), (Table{Slot{0, 0}, Slot{0, 0}, Slot{0, 0}}));
}

TEST_F(Vote, TheSixthVoteDecides) {
  EXPECT_EQ(Votes({4, 4, 4, 4, 4, 4, 4}), (std::vector<uint8_t>{0, 0, 0, 0, 0, 4, 4}));
  // Without this reset tone 4 would still hold a score of 7, and the first vote for 9 would return
  // 4 rather than no tone.
  ResetMajorityFilter();
  EXPECT_EQ(Votes({9, 9, 9, 9, 9, 9}), (std::vector<uint8_t>{0, 0, 0, 0, 0, 9}));
  // A decision needs a score above 5, so the fifth vote is not enough and the sixth, reaching 6,
  // is.
  EXPECT_EQ(Snapshot(), (Table{Slot{0, 0}, Slot{0, 0}, Slot{9, 6}}));
}

TEST_F(Vote, ThreeOnesAndATwoLeaveTheTwoBelowTheOne) {
  EXPECT_EQ(Votes({1, 1, 1, 2}), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(Snapshot(), (Table{Slot{0, 0}, Slot{2, 1}, Slot{1, 2}}));
}

// Each vote adds 1 to its own tone and takes 1 from the other, so neither score passes 1, far from
// the 6 a decision needs.
TEST_F(Vote, AnAlternatingPairNeverDecides) {
  const std::pair<uint8_t, uint8_t> pairs[] = {{1, 2}, {5, 11}, {19, 3}};
  for (auto [a, b] : pairs) {
    ResetMajorityFilter();
    for (int n = 0; n < 1000; ++n) {
      ASSERT_EQ(MajorityVote(a), NoTone) << "vote " << 2 * n;
      ASSERT_EQ(MajorityVote(b), NoTone) << "vote " << 2 * n + 1;
    }
  }
}

TEST_F(Vote, ScoreSaturatesAtTwentyAndTheNewToneTakesOverAtItsEleventhVote) {
  // Thirty votes stop at 20. Uncapped, the old tone would hold 30 and the new one would need 16
  // votes to pass it instead of 11.
  for (int n = 0; n < 30; ++n) MajorityVote(1);
  EXPECT_EQ(Snapshot()[2], (Slot{1, ScoreLimit}));
  for (int16_t n = 1; n <= 10; ++n) {
    ASSERT_EQ(MajorityVote(2), 1) << "vote " << n << " of the new tone";
    Table t = Snapshot();
    EXPECT_EQ(t[2], (Slot{1, static_cast<int16_t>(ScoreLimit - n)})) << "vote " << n;
    EXPECT_EQ(t[1], (Slot{2, n})) << "vote " << n;
  }
  // After ten votes both stand at 10 and the old tone keeps the top, because equal scores are not
  // reordered. The eleventh makes it 11 to 9.
  EXPECT_EQ(MajorityVote(2), 2);
  EXPECT_EQ(Snapshot()[2], (Slot{2, 11}));
  EXPECT_EQ(Snapshot()[1], (Slot{1, 9}));
}

TEST_F(Vote, ANewcomerDisplacesTheWeakestWhenAllSlotsHoldTones) {
  Votes({1, 1, 1, 1, 1, 2, 3});
  EXPECT_EQ(Snapshot(), (Table{Slot{2, 0}, Slot{3, 1}, Slot{1, 3}}));
  // Slot 0 is overwritten whatever it holds, so tone 2 is lost. The others drop by 1: tone 3 to 0
  // and tone 1 to 2.
  MajorityVote(4);
  EXPECT_EQ(Snapshot(), (Table{Slot{3, 0}, Slot{4, 1}, Slot{1, 2}}));
}

TEST_F(Vote, AZeroScoreIsEmptiedOnlyWhenAKnownToneIsVotedFor) {
  Votes({1, 1, 1, 1, 1, 2});
  EXPECT_EQ(Snapshot(), (Table{Slot{0, 0}, Slot{2, 1}, Slot{1, 4}}));
  MajorityVote(1);
  EXPECT_EQ(Snapshot(), (Table{Slot{0, 0}, Slot{2, 0}, Slot{1, 5}})) << "tone 2 keeps its slot at 0";
  // Tone 2 was already at 0 before this vote, so now its slot is emptied. A score that only just
  // reaches 0 keeps its tone for one more round, and a vote for that tone would still find it.
  EXPECT_EQ(MajorityVote(1), 1);
  EXPECT_EQ(Snapshot(), (Table{Slot{0, 0}, Slot{0, 0}, Slot{1, 6}}));
}

TEST_F(Vote, EqualScoresKeepTheirOrder) {
  Votes({1, 2});
  EXPECT_EQ(Snapshot(), (Table{Slot{0, 0}, Slot{1, 0}, Slot{2, 1}}));
  // 3 takes slot 0 with score 1 and 2 falls to 0 beside 1: the sort lifts 3 to the top,
  // and of the two at 0 the one that stood higher (2) stays above 1.
  MajorityVote(3);
  EXPECT_EQ(Snapshot(), (Table{Slot{1, 0}, Slot{2, 0}, Slot{3, 1}}));
}

TEST_F(Vote, AfterAResetTheNextVoteReturnsNoTone) {
  for (uint8_t tone = 1; tone <= ToneRowCount; ++tone) {
    for (int n = 0; n < 25; ++n) MajorityVote(tone);
    ResetMajorityFilter();
    EXPECT_EQ(MajorityVote(tone), NoTone) << int(tone);
    ResetMajorityFilter();
  }
}

// An independent model: bubble sort with strict comparison is a stable sort by score.
struct ModelVote {
  // Starts zeroed, the same state that ResetMajorityFilter leaves, so model and filter can be
  // compared from the first vote.
  Table slots{};
  uint8_t Vote(uint8_t tone) {
    // Expects a tone from 1 up: a vote for 0 would match an empty slot and raise its score.
    auto hit = std::find_if(slots.begin(), slots.end(), [&](const Slot& s) { return s.tone == tone; });
    if (hit != slots.end()) {
      hit->score = std::min<int16_t>(ScoreLimit, hit->score + 1);
      for (auto it = slots.begin(); it != slots.end(); ++it) {
        if (it == hit) continue;
        if (it->score > 0) {
          --it->score;
        } else {
          it->tone = 0;
        }
      }
    } else {
      // The slots are sorted from the previous vote, so index 0 is the weakest. Unlike the branch
      // above, this one leaves the tone in place when a score is 0.
      slots[0] = {tone, 1};
      for (size_t k = 1; k < slots.size(); ++k) slots[k].score = std::max<int16_t>(0, slots[k].score - 1);
    }
    std::stable_sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.score < b.score; });
    return slots[2].score > 5 ? slots[2].tone : 0;
  }
};

// Checks what holds after each vote: scores from 0 to 20, ascending order, and no tone in two
// slots. Empty slots may repeat, so tone 0 is exempt from the last rule.
void ExpectInvariants(const Table& t, size_t step) {
  for (size_t k = 0; k < t.size(); ++k) {
    EXPECT_GE(t[k].score, 0) << "step " << step;
    EXPECT_LE(t[k].score, ScoreLimit) << "step " << step;
    if (k > 0) {
      EXPECT_LE(t[k - 1].score, t[k].score) << "step " << step;
    }
    for (size_t m = k + 1; m < t.size(); ++m) {
      if (t[k].tone != 0) {
        EXPECT_NE(t[k].tone, t[m].tone) << "step " << step;
      }
    }
  }
}

TEST_F(Vote, RandomStreamsKeepTheInvariantsAndFollowTheModel) {
  // A fixed seed repeats the same streams on each run, so a reported step can be reproduced.
  std::mt19937 random(20240304);
  // Few tones collide often; all 19 exercise the displacement; runs let scores climb.
  struct Stream {
    int tones, longestRun;
  };
  // Runs of up to 30 can pass the cap of 20, while 19 tones in runs of at most 3 keep replacing
  // the weakest slot.
  const Stream streams[] = {{3, 30}, {5, 12}, {19, 3}};
  for (const Stream& stream : streams) {
    ResetMajorityFilter();
    ModelVote model;
    std::uniform_int_distribution<int> tone(1, stream.tones);
    std::uniform_int_distribution<int> runLength(1, stream.longestRun);
    size_t step = 0;
    while (step < 20000) {
      uint8_t t = static_cast<uint8_t>(tone(random));
      for (int n = runLength(random); n > 0; --n, ++step) {
        uint8_t decided = MajorityVote(t);
        ASSERT_EQ(decided, model.Vote(t)) << "step " << step;
        Table now = Snapshot();
        ASSERT_EQ(now, model.slots) << "step " << step;
        ExpectInvariants(now, step);
        // The checks in ExpectInvariants are not fatal, so without this a broken invariant would
        // be reported again at each later step.
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
