// The tone table: characters, frequencies and cycle lengths of the 19 rows.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "program/sequence_sender.h"
#include "codec/tone_classifier.h"
#include "codec/tone_tables.h"
#include "tests/support/timer_clock.h"

namespace {

using testing_support::TimerClockHz;
constexpr uint8_t AlarmLowRow = 13;

// One expected row, with its index stored explicitly so that a check does not depend on the
// position in the list.
struct Row {
  uint8_t index;
  char character;
  uint16_t frequencyHz;
  uint16_t periodClocks;
};

// Frequency and period are both written out rather than derived from each other, so a change to
// either column of the real table shows up. The frequencies do not ascend throughout: rows 13 to
// 19 lie below or between the first twelve.
const Row ExpectedRows[] = {
    {1, '1', 1060, 1126},  {2, '2', 1160, 1029},  {3, '3', 1270, 940},   {4, '4', 1400, 852},
    {5, '5', 1530, 780},   {6, '6', 1670, 714},   {7, '7', 1830, 652},   {8, '8', 2000, 597},
    {9, '9', 2200, 542},   {10, '0', 2400, 497},  {11, 'E', 2600, 459},  {12, 'A', 2800, 426},
    {13, 'C', 810, 1491},  {14, 'H', 885, 1348},  {15, 'U', 1750, 682},  {16, 'L', 1860, 641},
    {17, 'J', 2135, 559},  {18, 'P', 2280, 523},  {19, 'W', 970, 1230},
};

TEST(ToneTables, CharactersReadAsOneString) {
  // The length is passed explicitly, 19 rows and row 0, so the table needs no terminating zero.
  std::string chars(reinterpret_cast<const char*>(ToneChars), ToneRowCount + 1);
  EXPECT_EQ(chars, "*1234567890EACHULJPW");
}

TEST(ToneTables, EveryCharacterOccursOnce) {
  // A set drops duplicates, so a repeated character leaves fewer than 20. Uniqueness is what lets
  // ToneIndexOfChar lead back to a single row.
  std::set<uint8_t> seen(ToneChars, ToneChars + ToneRowCount + 1);
  EXPECT_EQ(seen.size(), static_cast<size_t>(ToneRowCount + 1));
}

TEST(ToneTables, EveryRowAsListed) {
  for (const Row& row : ExpectedRows) {
    SCOPED_TRACE(row.character);
    EXPECT_EQ(ToneChars[row.index], static_cast<uint8_t>(row.character));
    EXPECT_EQ(ToneFrequencyHz[row.index], row.frequencyHz);
    EXPECT_EQ(TonePeriodClocks[row.index], row.periodClocks);
  }
}

TEST(ToneTables, RowZeroIsNoToneWithACharacterOnly) {
  EXPECT_EQ(NoTone, 0);
  EXPECT_EQ(ToneChars[NoTone], '*');
  EXPECT_EQ(ToneFrequencyHz[NoTone], 0);
  EXPECT_EQ(TonePeriodClocks[NoTone], 0);
  // A period of 0 is near no row's period, so row 0 never classifies.
  for (uint16_t period = 0; period <= 10; ++period) EXPECT_EQ(ClassifyPeriod(period), NoTone) << period;
}

TEST(ToneTables, PeriodIsTheRoundedCycleOfTheFrequencyExceptRowThirteen) {
  for (uint8_t i = 1; i <= ToneRowCount; ++i) {
    long rounded = std::lround(TimerClockHz / ToneFrequencyHz[i]);
    if (i == AlarmLowRow) {
      // 1193180 / 810 rounds to 1473, but the table holds 1491, which corresponds to about 800 Hz.
      // Recomputing this row from its frequency would move the window it accepts.
      EXPECT_EQ(rounded, 1473);
      EXPECT_EQ(TonePeriodClocks[i], 1491) << "'C' listens near 800 Hz";
    } else {
      EXPECT_EQ(TonePeriodClocks[i], rounded) << "row " << int(i);
    }
  }
}

TEST(ToneTables, ExactAlarmCycleIsNoToneWhileTheListeningCycleIsC) {
  // 1473 lies 18 clocks below 1491, outside the window that begins at 1481, and row 14 ends at
  // 1358.
  EXPECT_EQ(ClassifyPeriod(1473), NoTone);
  EXPECT_EQ(ToneChars[ClassifyPeriod(1491)], 'C');
}

TEST(ToneTables, ReverseLookupFindsEveryRow) {
  // Starts at 1, so the '*' of row 0 is not looked up.
  for (uint8_t i = 1; i <= ToneRowCount; ++i) EXPECT_EQ(ToneIndexOfChar(ToneChars[i]), i) << ToneChars[i];
}

TEST(ToneTables, ReverseLookupOfTheSendableCharacters) {
  struct Case {
    char c;
    uint8_t row;
  };
  // '0' is the case to watch: its row is 10, not the digit's value.
  const Case cases[] = {{'1', 1}, {'5', 5}, {'9', 9}, {'0', 10}, {'E', 11}, {'U', 15}, {'J', 17}};
  for (const Case& c : cases) EXPECT_EQ(ToneIndexOfChar(static_cast<uint8_t>(c.c)), c.row) << c.c;
}

// The station's set is these tables, and names its special rows by what they do.
TEST(ToneSet, TheStationsSetIsTheTables) {
  EXPECT_EQ(&StationTones, &Zvei1Tones);
  EXPECT_EQ(StationTones.rows, ToneRowCount);
  EXPECT_EQ(StationTones.chars, ToneChars);
  EXPECT_EQ(StationTones.frequencyHz, ToneFrequencyHz);
  EXPECT_EQ(StationTones.periodClocks, TonePeriodClocks);
  EXPECT_EQ(StationTones.RepeatChar(), 'E');
  EXPECT_EQ(StationTones.frequencyHz[StationTones.alarmHighRow], 1160);
  EXPECT_EQ(StationTones.frequencyHz[StationTones.alarmLowRow], 810);
  EXPECT_EQ(StationTones.alarmLowRow, AlarmLowRow);
  EXPECT_EQ(std::string(StationTones.longChars, StationTones.longChars + LongToneCount), "UJ");
  EXPECT_EQ(std::string(StationTones.extraLongChars, StationTones.extraLongChars + LongToneCount), "VK");
  EXPECT_EQ(StationTones.durations.shortMs, 70);
  EXPECT_EQ(StationTones.durations.longMs, 1000);
  EXPECT_EQ(StationTones.durations.extraLongMs, 3500);
  EXPECT_EQ(StationTones.durations.silenceAfterLongMs, 1000);
}

TEST(ToneSet, RowOfAgreesWithTheReverseLookup) {
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(StationTones.RowOf(static_cast<uint8_t>(c)), ToneIndexOfChar(static_cast<uint8_t>(c))) << c;
}

// The compile-time check of a set fails on each kind of fault.
TEST(ToneSet, WellFormedRejectsABrokenSet) {
  static constexpr uint8_t chars[] = {'*', '1', '2', '1'};
  static constexpr uint8_t distinct[] = {'*', '1', '2', '3'};
  static constexpr uint16_t hz[] = {0, 1060, 1160, 1270};
  static constexpr uint16_t clocks[] = {0, 1126, 1029, 940};
  static constexpr uint16_t noPeriod[] = {0, 1126, 0, 940};
  constexpr ToneSet good{3, distinct, hz, clocks, 3, 1, 2, {70, 1000, 3500, 1000}, {'1', '2'}, {'2', '3'}};
  static_assert(WellFormed(good));
  ToneSet repeated = good;
  repeated.chars = chars;
  EXPECT_FALSE(WellFormed(repeated));
  ToneSet silentRow = good;
  silentRow.periodClocks = noPeriod;
  EXPECT_FALSE(WellFormed(silentRow));
  ToneSet repeatOutside = good;
  repeatOutside.repeatRow = 4;
  EXPECT_FALSE(WellFormed(repeatOutside));
  ToneSet extraLongElsewhere = good;
  extraLongElsewhere.extraLongChars[1] = '1';
  EXPECT_FALSE(WellFormed(extraLongElsewhere));
}

}  // namespace
