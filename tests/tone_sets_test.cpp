// The five-tone sets a receiver can listen for: each table as the sets are written, the
// periods rounded from it, and the tone filter tuned to a set handing the program the
// station's tone of the same character.
#include "codec/tone_sets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "codec/tone_classifier.h"
#include "codec/tone_tables.h"
#include "pc/modem/front_end.h"
#include "pc/modem/tone_filter.h"
#include "tests/support/front_end_edges.h"
#include "tests/support/timer_clock.h"

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr uint32_t Rate = 22050;
constexpr double ToneAmplitude = 0.1;  // -20 dBFS

// Written down independently of the header: the tones of 0 to 9, the repeat tone, the
// tone's length.
struct WrittenSet {
  const char* name;
  uint16_t digitHz[10];
  uint16_t repeatHz;
  int32_t toneMs;
};

const WrittenSet Written[] = {
    {"zvei2", {2400, 1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200}, 970, 70},
    {"zvei3", {2400, 1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200}, 970, 70},
    {"dzvei", {2200, 970, 1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000}, 2400, 70},
    {"pzvei", {2400, 1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200}, 2600, 100},
    {"ccir", {1981, 1124, 1197, 1275, 1358, 1446, 1540, 1640, 1747, 1860}, 2110, 100},
    {"eea", {1981, 1124, 1197, 1275, 1358, 1446, 1540, 1640, 1747, 1860}, 2110, 40},
    {"eia", {600, 741, 882, 1023, 1164, 1305, 1446, 1587, 1728, 1869}, 459, 33},
};

const ToneSet& SetNamed(const std::string& name) {
  const ToneSet* set = pc::FindToneSet(name);
  if (!set) throw std::runtime_error("no tone set " + name);
  return *set;
}

std::vector<float> Tone(double hz, double seconds) {
  std::vector<float> out(static_cast<size_t>(0.05 * Rate), 0.0f);
  const size_t n = static_cast<size_t>(seconds * Rate);
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<float>(ToneAmplitude * std::sin(2 * Pi * hz * i / Rate)));
  out.resize(out.size() + static_cast<size_t>(0.1 * Rate), 0.0f);
  return out;
}

// The rows of the station's table that the serial interrupt's cycles classify as.
std::vector<uint8_t> ClassifiedRows(const ToneSet& heard, const std::vector<float>& audio) {
  pc::ToneFilter filter(Rate, pc::ToneFilter::BankVectors::Widest, heard, StationTones);
  const std::vector<uint64_t> edges = testing_support::AllEdges(filter, audio);
  std::vector<uint8_t> rows;
  for (size_t i = 2; i < edges.size(); i += 2) rows.push_back(ClassifyPeriod(static_cast<uint16_t>(edges[i] - edges[i - 2])));
  return rows;
}

TEST(ToneSets, EveryNameAndTheStationsSetFirst) {
  const std::vector<std::string> expected = {"zvei1", "zvei2", "zvei3", "dzvei", "pzvei", "ccir", "eea", "eia"};
  EXPECT_EQ(pc::ToneSetNames(), expected);
  EXPECT_EQ(pc::FindToneSet("zvei1"), &StationTones);
  EXPECT_EQ(pc::FindToneSet("ZVEI1"), nullptr);
  EXPECT_EQ(pc::FindToneSet("ccir2"), nullptr);
}

TEST(ToneSets, EveryTableAsWrittenWithItsToneLength) {
  for (const WrittenSet& w : Written) {
    SCOPED_TRACE(w.name);
    const ToneSet& set = SetNamed(w.name);
    ASSERT_EQ(set.rows, 11);
    for (int digit = 0; digit <= 9; ++digit) {
      const uint8_t row = set.RowOf(static_cast<uint8_t>('0' + digit));
      ASSERT_NE(row, NoTone) << digit;
      EXPECT_EQ(set.frequencyHz[row], w.digitHz[digit]) << digit;
    }
    EXPECT_EQ(set.RepeatChar(), 'E');
    EXPECT_EQ(set.frequencyHz[set.repeatRow], w.repeatHz);
    EXPECT_EQ(set.durations.shortMs, w.toneMs);
  }
}

TEST(ToneSets, PeriodsAreTheFrequenciesRoundedToWholeTimerClocks) {
  for (const NamedToneSet& named : ToneSetsByName) {
    SCOPED_TRACE(named.name);
    for (uint8_t row = 1; row <= named.set->rows; ++row) {
      // 'C' of the station's table listens below the tone the alarm plays.
      if (named.set == &StationTones && StationTones.chars[row] == 'C') continue;
      const double exact = testing_support::TimerClockHz / named.set->frequencyHz[row];
      EXPECT_EQ(named.set->periodClocks[row], std::lround(exact)) << named.set->chars[row];
    }
  }
}

TEST(ToneSets, EachSetsTonesReachTheProgramAsTheStationsToneOfTheSameCharacter) {
  for (const NamedToneSet& named : ToneSetsByName) {
    const ToneSet& set = *named.set;
    if (&set == &StationTones) continue;
    for (uint8_t row = 1; row <= set.rows; ++row) {
      SCOPED_TRACE(std::string(named.name) + " '" + static_cast<char>(set.chars[row]) + "'");
      const uint8_t stationRow = StationTones.RowOf(set.chars[row]);
      const double seconds = set.durations.shortMs / 1000.0;
      const std::vector<uint8_t> rows = ClassifiedRows(set, Tone(set.frequencyHz[row], seconds));
      // The gate needs some 10 to 25 ms to open: most of the tone's length comes as cycles.
      const double stationHz = testing_support::TimerClockHz / StationTones.periodClocks[stationRow];
      ASSERT_GE(rows.size(), static_cast<size_t>(stationHz * (seconds - 0.025)));
      for (uint8_t got : rows) EXPECT_EQ(got, stationRow);
    }
  }
}

TEST(ToneSets, TonesOfNoRowGiveTheProgramNoCycleOfATone) {
  // Between the rows of each set, further than a resonator's band from any of them.
  const struct {
    const char* name;
    double hz;
  } between[] = {{"ccir", 1060}, {"ccir", 1600}, {"eia", 1250}, {"eia", 2600}, {"dzvei", 2600}, {"zvei2", 2600}};
  for (const auto& b : between) {
    SCOPED_TRACE(std::string(b.name) + " " + std::to_string(b.hz));
    size_t tones = 0;
    for (uint8_t row : ClassifiedRows(SetNamed(b.name), Tone(b.hz, 0.2))) tones += row != NoTone;
    EXPECT_EQ(tones, 0u);
  }
}

TEST(ToneSets, TheStationsSetStillFollowsTheResonatorsOwnCrossings) {
  // Tuned to the station's set, DSR follows the tone itself: a 1066.7 Hz '1' (a send's
  // divisor 54) comes as cycles of that tone, not of the table's 1126 clocks.
  pc::ToneFilter filter(Rate);
  const std::vector<uint64_t> edges = testing_support::AllEdges(filter, Tone(1066.7, 0.07));
  ASSERT_GT(edges.size(), 60u);
  const double cycle = static_cast<double>(edges[edges.size() - 3] - edges[21]) / ((edges.size() - 24) / 2.0);
  EXPECT_NEAR(cycle, testing_support::TimerClockHz / 1066.7, 2.0);
}

TEST(ToneSets, TonesBackToBackComeAsTheStationsTonesInTheirOrder) {
  // CCIR '1' then '2' with no gap, as a call sends them: cycles of ZVEI-1 '1', then of '2'.
  const ToneSet& ccir = SetNamed("ccir");
  std::vector<float> audio(static_cast<size_t>(0.05 * Rate), 0.0f);
  double phase = 0;
  for (double hz : {1124.0, 1197.0}) {
    for (size_t i = 0; i < static_cast<size_t>(0.1 * Rate); ++i) {
      phase += 2 * Pi * hz / Rate;
      audio.push_back(static_cast<float>(ToneAmplitude * std::sin(phase)));
    }
  }
  audio.resize(audio.size() + static_cast<size_t>(0.1 * Rate), 0.0f);
  std::vector<uint8_t> rows;
  size_t others = 0;
  for (uint8_t row : ClassifiedRows(ccir, audio)) {
    if (row == 1 || row == 2) {
      rows.push_back(row);
    } else if (row != NoTone) {
      ++others;  // the one cycle across the gate's change may fall in any window
    }
  }
  EXPECT_LE(others, 1u);
  ASSERT_GT(rows.size(), 100u);
  EXPECT_EQ(rows.front(), 1);
  EXPECT_EQ(rows.back(), 2);
  size_t changes = 0;
  for (size_t i = 1; i < rows.size(); ++i) changes += rows[i] != rows[i - 1];
  EXPECT_EQ(changes, 1u);
}

}  // namespace
