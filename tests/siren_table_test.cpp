// The siren table: the built-in meanings, a user's file read line by line, and the
// tolerances each tone is taken within.
#include "pc/modem/siren_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pc::SirenTable;

TEST(SirenTable, TheBuiltInTableHoldsTheCommonMeaningsAndTheWakeTone) {
  const SirenTable table = pc::BuiltInSirenTable();
  ASSERT_EQ(table.size(), 7u);
  EXPECT_EQ(table[0].TonesText(), "675+1240");
  EXPECT_EQ(table[0].name, "Feueralarm");
  EXPECT_EQ(table[1].name, "Warnung der Bevölkerung");
  EXPECT_EQ(table[5].TonesText(), "675+1860");
  EXPECT_EQ(table[5].name, "Probealarm");
  EXPECT_TRUE(table[6].Single());
  EXPECT_EQ(table[6].TonesText(), "2600");
}

TEST(SirenTable, AFileGivesItsLinesInOrderWithCommentsAndBlankLinesLeftOut) {
  SirenTable table;
  std::string error;
  ASSERT_TRUE(pc::ParseSirenTable("# Kreis Nord\n\n1240+675   Feuer  # tones in any order\n"
                                  "  2280+1010\tSonderalarm der Wehr\r\n2600 Wecken\n",
                                  table, error))
      << error;
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].lowHz, 675);
  EXPECT_EQ(table[0].highHz, 1240);
  EXPECT_EQ(table[0].name, "Feuer");
  EXPECT_EQ(table[1].TonesText(), "1010+2280");
  EXPECT_EQ(table[1].name, "Sonderalarm der Wehr");
  EXPECT_EQ(table[2].TonesText(), "2600");
  EXPECT_TRUE(pc::ParseSirenTable("# nothing to listen for\n", table, error));
  EXPECT_TRUE(table.empty());
}

TEST(SirenTable, ABadLineIsRefusedWithItsNumber) {
  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"675+1240 Feueralarm\n675+700 Falsch\n", "line 2: 700 Hz is no siren tone"},
      {"# a comment\n675+1240\n", "line 2: the tones have no name"},
      {"\n\n675-1240 Feueralarm\n", "line 3: '675-1240' is not TONE+TONE or TONE in Hz"},
      {"825+825 Doppelt\n", "line 1: the two tones are the same"},
      {"675+1240 A\n1240+675 B\n", "line 2: 675+1240 is named twice"},
      {"675+1240 Feuer\x01alarm\n", "line 1: the name is not plain UTF-8"},
      {"675+1240 Bev\xf6lkerung\n", "line 1: the name is not plain UTF-8"},
      {"Feueralarm 675+1240\n", "line 1: 'Feueralarm' is not TONE+TONE or TONE in Hz"},
  };
  for (const auto& b : bad) {
    SirenTable table = pc::BuiltInSirenTable();
    std::string error;
    EXPECT_FALSE(pc::ParseSirenTable(b.text, table, error)) << b.text;
    EXPECT_EQ(error.rfind(b.error, 0), 0u) << error;
    EXPECT_EQ(table.size(), 7u) << "a refused file leaves the table as it was";
  }
}

TEST(SirenTable, TolerancesAreTheGuidelinesAndScaleWithTheFrequencyForTheOthers) {
  EXPECT_DOUBLE_EQ(pc::SirenToleranceHz(675), 6);
  EXPECT_DOUBLE_EQ(pc::SirenToleranceHz(825), 6);
  EXPECT_DOUBLE_EQ(pc::SirenToleranceHz(1240), 10);
  EXPECT_NEAR(pc::SirenToleranceHz(1010), 8.15, 0.01);
  EXPECT_NEAR(pc::SirenToleranceHz(1860), 15.0, 0.01);
  EXPECT_NEAR(pc::SirenToleranceHz(2280), 18.39, 0.01);
  EXPECT_NEAR(pc::SirenToleranceHz(2600), 20.97, 0.01);
}

}  // namespace
