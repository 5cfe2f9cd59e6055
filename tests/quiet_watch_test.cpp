// A live input watched on the wall clock: a quiet (no audio, or only digital silence) is
// due after its limit, told again at most every repeat while it lasts, and a signal after
// a told quiet ends it with its length. The clock is the test's own.
#include <gtest/gtest.h>

#include <chrono>

#include "pc/modem/quiet_watch.h"

namespace {

using pc::QuietKind;
using pc::QuietWatch;
using std::chrono::minutes;
using std::chrono::seconds;

const QuietWatch::Clock::time_point Start{};

QuietWatch::Clock::time_point At(QuietWatch::Clock::duration after) { return Start + after; }

TEST(QuietWatch, NothingAtAllIsDueAtTheLimitAsNoAudio) {
  QuietWatch watch(Start);
  EXPECT_EQ(watch.UntilDue(Start), QuietWatch::QuietLimit);
  EXPECT_FALSE(watch.Due(At(QuietWatch::QuietLimit - seconds(1))));
  auto quiet = watch.Due(At(QuietWatch::QuietLimit));
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->kind, QuietKind::NoAudio);
  EXPECT_EQ(quiet->lasted, QuietWatch::QuietLimit);
}

TEST(QuietWatch, ZerosThatKeepComingAreSilence) {
  QuietWatch watch(Start);
  for (int s = 0; s < 30; ++s) EXPECT_FALSE(watch.Arrived(At(seconds(s)), false));
  auto quiet = watch.Due(At(seconds(30)));
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->kind, QuietKind::Silence);
}

TEST(QuietWatch, ASignalPutsTheQuietOffAndOnlyATellMakesItsEndNews) {
  QuietWatch watch(Start);
  EXPECT_FALSE(watch.Arrived(At(seconds(20)), true)) << "no quiet was told";
  EXPECT_FALSE(watch.Due(At(seconds(49))));
  EXPECT_EQ(watch.UntilDue(At(seconds(40))), seconds(10));
  ASSERT_TRUE(watch.Due(At(seconds(50))));
  auto lasted = watch.Arrived(At(seconds(65)), true);
  ASSERT_TRUE(lasted);
  EXPECT_EQ(*lasted, seconds(45));
  EXPECT_FALSE(watch.Arrived(At(seconds(66)), true)) << "told once";
}

TEST(QuietWatch, AQuietThatLastsIsToldAgainAfterTheRepeatWithItsWholeLength) {
  QuietWatch watch(Start);
  ASSERT_TRUE(watch.Due(At(seconds(30))));
  EXPECT_FALSE(watch.Due(At(seconds(31))));
  EXPECT_FALSE(watch.Due(At(seconds(30) + QuietWatch::RepeatEvery - seconds(1))));
  EXPECT_EQ(watch.UntilDue(At(seconds(30))), QuietWatch::RepeatEvery);
  auto again = watch.Due(At(seconds(30) + QuietWatch::RepeatEvery));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->lasted, seconds(30) + QuietWatch::RepeatEvery);
}

// An input that comes and goes is told at most every repeat, however short its signals.
TEST(QuietWatch, ANewQuietSoonAfterATellWaitsForTheRepeat) {
  QuietWatch watch(Start);
  ASSERT_TRUE(watch.Due(At(seconds(30))));
  ASSERT_TRUE(watch.Arrived(At(seconds(40)), true));
  EXPECT_FALSE(watch.Due(At(seconds(70)))) << "30 s quiet again, but only 40 s after the last tell";
  EXPECT_FALSE(watch.Due(At(minutes(10) + seconds(29))));
  auto quiet = watch.Due(At(minutes(10) + seconds(30)));
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->lasted, minutes(10) - seconds(10));
}

}  // namespace
