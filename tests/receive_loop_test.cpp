// The receive loop on the virtual PC: scripted DSR edges in; log records, the spinner and
// the sequence being collected out.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "program/receive_loop.h"
#include "codec/tone_classifier.h"
#include "codec/tone_tables.h"
#include "program/run_settings.h"
#include "platform/platform.h"
#include "hardware/serial_interrupt.h"
#include "hardware/serial_port.h"
#include "hardware/timer_tick.h"
#include "tests/support/host_files.h"
#include "tests/support/installed_machine.h"
#include "tests/support/timer_clock.h"

using namespace testing_support;

namespace {

constexpr uint16_t EscKey = 0x011B;
// A period between the rows of '7' (652) and 'U' (682) that no row accepts.
constexpr uint16_t NoToneCycle = 667;

uint64_t Ms(double ms) { return static_cast<uint64_t>(std::llround(ms * ClocksPerMs)); }

uint16_t CycleOf(char tone) { return StationTones.periodClocks[StationTones.RowOf(static_cast<uint8_t>(tone))]; }

// The squared audio as DSR edges. Every cycle is one edge after half its period and one
// at its end, so each tone is whole cycles and the handler's pairing of edges stays on
// cycle boundaries: each measured period is exactly one scripted cycle.
class EdgeTrain {
 public:
  // The first two edges prime the handler's LastCounter before the loop starts; the
  // second lies on `start`, the first cycle boundary.
  explicit EdgeTrain(uint64_t start) : cursor_(start) { edges_ = {start - PrimeLead, start}; }

  EdgeTrain& Cycles(uint16_t period, uint32_t count) {
    for (uint32_t n = 0; n < count; ++n) {
      edges_.push_back(cursor_ + period / 2);
      cursor_ += period;
      edges_.push_back(cursor_);
    }
    return *this;
  }
  // About `ms` of the tone, in whole cycles.
  EdgeTrain& Tone(char tone, double ms = 70) {
    uint16_t period = CycleOf(tone);
    return Cycles(period, static_cast<uint32_t>(std::llround(Ms(ms) / static_cast<double>(period))));
  }
  EdgeTrain& Tones(const std::string& tones) {
    for (char t : tones) Tone(t);
    return *this;
  }
  // Silence until about `clock`. The period that spans it is taken modulo 32,768 by the
  // handler; where that happens to fall in a tone's window the silence is made a little
  // longer, so that the first cycle after it is always rejected.
  EdgeTrain& SilenceUntil(uint64_t clock, uint16_t nextPeriod) {
    while (ClassifyPeriod(static_cast<uint16_t>((clock - cursor_ + nextPeriod) % 32768)) != NoTone) clock += 100;
    cursor_ = clock;
    return *this;
  }
  EdgeTrain& Silence(double ms, char nextTone) { return SilenceUntil(cursor_ + Ms(ms), CycleOf(nextTone)); }

  uint64_t Cursor() const { return cursor_; }
  uint64_t PrimeEnd() const { return edges_[1]; }
  const std::vector<uint64_t>& Edges() const { return edges_; }

 private:
  static constexpr uint64_t PrimeLead = 5000;
  uint64_t cursor_;
  std::vector<uint64_t> edges_;
};

class ReceiveLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::MachineOptions options;
    options.startTime = pc::CivilTime{2024, 3, 4, 9, 7, 0};
    BootWithPort(0x3F8, 4, options);
    InstallHardware();
    // The first tick after the set-up fixes the phase of all later ones.
    uint64_t ticks = pc::BiosTickCount();
    while (pc::BiosTickCount() == ticks) pc::AdvanceClocks(1);
    firstTick_ = pc::Now();
  }
  void TearDown() override {
    RestoreHardware();
    pc::PowerOff();
  }

  // A start for a train that leaves room for its priming edges.
  uint64_t FreeStart() const { return pc::Now() + ClocksPerSecond / 100; }
  uint64_t TickAt(uint64_t n) const { return firstTick_ + n * ClocksPerTick; }

  // Runs the loop over the train until a key comes at `keyAt`.
  void Receive(const EdgeTrain& train, uint64_t keyAt) {
    pc::ScriptDsrEdges(train.Edges());
    EdgeMailbox.EdgeCount = 0;
    pc::AdvanceClocks(train.PrimeEnd() + 1 - pc::Now());
    EdgeMailbox.PeriodReady = 0;
    consoleBefore_ = pc::ConsoleBytes().size();
    pc::PressKeyAt(keyAt, EscKey);
    ReceiveLoop();
  }
  void ReceiveAll(const EdgeTrain& train) { Receive(train, train.Cursor() + ClocksPerSecond); }

  std::string ConsoleSinceReceive() const { return pc::ConsoleBytes().substr(consoleBefore_); }

  static std::vector<std::string> LogLines() {
    std::string log = ReadHostFile("veska.log");
    std::vector<std::string> lines;
    for (size_t at = 0; at < log.size();) {
      size_t end = log.find("\r\n", at);
      if (end == std::string::npos) end = log.size();
      lines.push_back(log.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
  static std::vector<std::string> LoggedSequences() {
    std::vector<std::string> sequences;
    for (const std::string& line : LogLines()) sequences.push_back(line.substr(0, 5));
    return sequences;
  }

  // Takes the key that ended the loop, if it is there, so the next run starts without one.
  static void TakeKey() {
    while (BiosKeyWaiting()) (void)BiosReadKey();
  }

  ScratchDirectory scratch_{"veska-receive"};
  uint64_t firstTick_ = 0;
  size_t consoleBefore_ = 0;
};

using Sequences = std::vector<std::string>;

TEST_F(ReceiveLoopTest, FiveToneCallGivesOneLogRecord) {
  EdgeTrain train(FreeStart());
  train.Tones("12345");
  ReceiveAll(train);

  const std::string line = "12345 - Mo,04.03.24 09:07 -> ";
  EXPECT_EQ(LogLines(), Sequences{line});
  std::string console = ConsoleSinceReceive();
  ASSERT_GE(console.size(), line.size() + 2);
  EXPECT_EQ(console.substr(console.size() - line.size() - 2), line + "\r\n") << "the record follows the spinner";
  EXPECT_EQ(AsString(LastLoggedSequence), "12345");
  EXPECT_GT(Countdowns.RepeatLockTicks, 0) << "the call started the lock";
  EXPECT_LT(Countdowns.RepeatLockTicks, DefaultRepeatLockTicks);
}

struct ResolveCase {
  const char* tones;
  const char* logged;
};

void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.tones; }

class RepeatToneResolution : public ReceiveLoopTest, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(RepeatToneResolution, RepeatToneStandsForTheCharacterBeforeIt) {
  EdgeTrain train(FreeStart());
  train.Tones(GetParam().tones);
  ReceiveAll(train);
  EXPECT_EQ(LoggedSequences(), Sequences{GetParam().logged}) << "tones " << GetParam().tones;
}

INSTANTIATE_TEST_SUITE_P(Calls, RepeatToneResolution,
                         ::testing::Values(ResolveCase{"1E1E1", "11111"}, ResolveCase{"E1234", "*1234"},
                                           ResolveCase{"12E45", "12245"}, ResolveCase{"1E2E3", "11223"},
                                           ResolveCase{"AC0HW", "AC0HW"}, ResolveCase{"90E78", "90078"}));

TEST_F(ReceiveLoopTest, ARepeatToneHeldLongerStillAddsOneCharacter) {
  EdgeTrain train(FreeStart());
  train.Tones("12").Tone('E', 95).Tones("45");
  ReceiveAll(train);
  EXPECT_EQ(LoggedSequences(), Sequences{"12245"});
}

TEST_F(ReceiveLoopTest, SequencesOfOtherLengthsAreDroppedAndLeaveTheLockAlone) {
  for (const char* tones : {"1234", "123456", "1", "1234567890"}) {
    SCOPED_TRACE(tones);
    TextAssignCString(LastLoggedSequence, "98765");
    EdgeTrain train(FreeStart());
    train.Tones(tones);
    ReceiveAll(train);
    EXPECT_TRUE(LogLines().empty());
    EXPECT_EQ(Countdowns.RepeatLockTicks, 0);
    EXPECT_EQ(AsString(LastLoggedSequence), "98765");
    EXPECT_EQ(ReceivedSequence.length, 0) << "closed and emptied before the key";
    TakeKey();
  }
}

// The gap is set when the '5' is decided and runs out at the third tick after that, so
// the call closes between two and three tick lengths after its last character.
struct GapCase {
  double decisionPhase;  // where in its tick interval the '5' is decided
  double keyAfterTicks;  // when the key comes, after the decision
  bool logged;
};

void PrintTo(const GapCase& c, std::ostream* os) {
  *os << "decided at " << c.decisionPhase << ", key " << c.keyAfterTicks << " ticks later";
}

class GapClosing : public ReceiveLoopTest, public ::testing::WithParamInterface<GapCase> {};

TEST_P(GapClosing, CallClosesOnTheThirdTickAfterItsLastCharacter) {
  const GapCase c = GetParam();
  // From an empty vote '1' is decided on its 6th cycle; each later tone replaces a
  // saturated one and is decided on its 11th.
  uint64_t offset = 0;
  uint64_t decisionOffset = 0;
  for (char t : std::string("12345")) {
    uint16_t period = CycleOf(t);
    if (t == '5') decisionOffset = offset + 11ull * period;
    offset += std::llround(Ms(70) / static_cast<double>(period)) * period;
  }
  uint64_t tick = 0;
  while (TickAt(tick) < FreeStart() + decisionOffset) ++tick;
  uint64_t decision = TickAt(tick) + static_cast<uint64_t>(c.decisionPhase * ClocksPerTick);
  EdgeTrain train(decision - decisionOffset);
  train.Tones("12345");
  Receive(train, decision + static_cast<uint64_t>(c.keyAfterTicks * ClocksPerTick));

  EXPECT_EQ(LoggedSequences(), c.logged ? Sequences{"12345"} : Sequences{});
  EXPECT_EQ(AsString(ReceivedSequence), c.logged ? "" : "12345") << "a call still collecting is left as it was";
}

INSTANTIATE_TEST_SUITE_P(Phases, GapClosing,
                         ::testing::Values(GapCase{0.9, 2.05, false}, GapCase{0.9, 2.15, true},
                                           GapCase{0.1, 2.85, false}, GapCase{0.1, 2.95, true},
                                           GapCase{0.5, 1.9, false}, GapCase{0.5, 3.1, true}));

TEST_F(ReceiveLoopTest, ASixthToneBeforeTheGapRunsOutSpoilsTheCallOneAfterItStartsANewOne) {
  struct {
    double silenceMs;
    Sequences logged;
  } cases[] = {{40, {}}, {200, {"12345"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.silenceMs);
    std::filesystem::remove("veska.log");
    EdgeTrain train(FreeStart());
    train.Tones("12345").Silence(c.silenceMs, '6').Tone('6');
    ReceiveAll(train);
    EXPECT_EQ(LoggedSequences(), c.logged);
    TakeKey();
  }
}

struct LockCase {
  const char* name;
  uint16_t lockTicks;
  std::vector<std::pair<const char*, double>> calls;  // call and its start, seconds after the first
  Sequences logged;
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class RepeatLock : public ReceiveLoopTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(RepeatLock, HoldsBackOnlyARepetitionOfTheLastClosedCall) {
  const LockCase& c = GetParam();
  RunSettings.RepeatLockPeriod = c.lockTicks;
  uint64_t start = FreeStart();
  EdgeTrain train(start);
  for (const auto& [call, at] : c.calls) {
    if (at > 0) train.SilenceUntil(start + static_cast<uint64_t>(at * ClocksPerSecond), CycleOf(call[0]));
    train.Tones(call);
  }
  ReceiveAll(train);
  EXPECT_EQ(LoggedSequences(), c.logged);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RepeatLock,
    ::testing::Values(
        LockCase{"SameCallTwiceWithinTheLock", 36, {{"12345", 0}, {"12345", 1.0}}, {"12345"}},
        LockCase{"ThirdRepeatStillHeldBecauseTheSecondRestartedTheLock",
                 36,
                 {{"12345", 0}, {"12345", 1.0}, {"12345", 2.5}},
                 {"12345"}},
        LockCase{"SameCallAfterTheLockRanOut", 36, {{"12345", 0}, {"12345", 2.5}}, {"12345", "12345"}},
        LockCase{"ADifferentCallBetweenLetsTheFirstThrough",
                 36,
                 {{"12345", 0}, {"67890", 0.6}, {"12345", 1.2}},
                 {"12345", "67890", "12345"}},
        LockCase{"NoLockAtPeriodZero", 0, {{"12345", 0}, {"12345", 0.6}}, {"12345", "12345"}},
        LockCase{"ADroppedCallBetweenDoesNotBreakTheLock",
                 36,
                 {{"12345", 0}, {"123", 0.6}, {"12345", 1.2}},
                 {"12345"}}),
    [](const ::testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

// After the '9' the vote still holds it as a saturated candidate until ToneHoldTicks runs
// out. A short '1' that comes before that cannot outvote it: the '9' is decided again
// and begins the new call. After the reset the same short '1' is decided by itself.
TEST_F(ReceiveLoopTest, ToneHoldTicksRunningOutEmptiesTheVote) {
  struct {
    double silenceMs;  // after the '9'; its call has closed in both cases
    const char* logged;
  } cases[] = {{101, "92345"}, {250, "12345"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.silenceMs);
    std::filesystem::remove("veska.log");
    EdgeTrain train(FreeStart());
    train.Tone('9').Silence(c.silenceMs, '1').Cycles(CycleOf('1'), 8).Tones("2345");
    ReceiveAll(train);
    EXPECT_EQ(LoggedSequences(), Sequences{c.logged});
    TakeKey();
  }
}

// Every tone period sets ToneHoldTicks to 3, so the vote is emptied at the third tick after
// the last one. The '9' ends just after a tick; a short '1' that begins just before the
// third tick after it is outvoted by the '9' still held and the '9' begins the new call,
// one that begins just after that tick is decided by itself.
TEST_F(ReceiveLoopTest, VoteIsHeldUntilTheThirdTickAfterTheLastTonePeriod) {
  constexpr uint32_t NineCycles = 100;
  const uint64_t nineClocks = uint64_t{NineCycles} * CycleOf('9');
  struct {
    double afterThirdTickMs;  // where the '1' begins
    const char* logged;
  } cases[] = {{-5, "92345"}, {5, "12345"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.afterThirdTickMs);
    std::filesystem::remove("veska.log");
    uint64_t tick = 0;
    while (TickAt(tick) + Ms(2) < FreeStart() + nineClocks) ++tick;
    const uint64_t lastNinePeriod = TickAt(tick) + Ms(2);
    EdgeTrain train(lastNinePeriod - nineClocks);
    train.Cycles(CycleOf('9'), NineCycles);
    ASSERT_EQ(train.Cursor(), lastNinePeriod);
    train.SilenceUntil(TickAt(tick + 3) + Ms(c.afterThirdTickMs), CycleOf('1'));
    train.Cycles(CycleOf('1'), 8).Tones("2345");
    ReceiveAll(train);
    EXPECT_EQ(LoggedSequences(), Sequences{c.logged});
    TakeKey();
  }
}

TEST_F(ReceiveLoopTest, SpinnerTurnsOncePerToneCycleAndIgnoresOtherPeriods) {
  EdgeTrain train(FreeStart());
  // Too few cycles for a decision, so nothing but the spinner reaches the console.
  train.Cycles(CycleOf('1'), 5).Cycles(NoToneCycle, 7).Cycles(CycleOf('2'), 3).Cycles(NoToneCycle, 4);
  ASSERT_EQ(ClassifyPeriod(NoToneCycle), NoTone);
  ReceiveAll(train);

  std::string console = ConsoleSinceReceive();
  ASSERT_EQ(console.size(), 2u * 8) << "one picture and a carriage return per tone cycle";
  const std::string pictures = "|/-\\";
  size_t first = pictures.find(console[0]);
  ASSERT_NE(first, std::string::npos);
  for (size_t n = 0; n < 8; ++n) {
    EXPECT_EQ(console[2 * n], pictures[(first + n) % 4]) << "picture " << n;
    EXPECT_EQ(console[2 * n + 1], '\r') << "picture " << n;
  }
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(ReceiveLoopTest, SpinnerGoesOnWhereItStoppedInTheNextRun) {
  EdgeTrain first(FreeStart());
  first.Cycles(CycleOf('3'), 3);
  ReceiveAll(first);
  char last = ConsoleSinceReceive().at(4);
  TakeKey();
  EdgeTrain second(FreeStart());
  second.Cycles(CycleOf('3'), 1);
  ReceiveAll(second);
  const std::string pictures = "|/-\\";
  EXPECT_EQ(ConsoleSinceReceive(), std::string(1, pictures[(pictures.find(last) + 1) % 4]) + "\r");
}

TEST_F(ReceiveLoopTest, ReturnsAtTheKeyAndLeavesItInTheBuffer) {
  for (uint64_t after : {uint64_t{0}, ClocksPerSecond / 3, 5 * ClocksPerSecond}) {
    SCOPED_TRACE(after);
    uint64_t keyAt = pc::Now() + after;
    consoleBefore_ = pc::ConsoleBytes().size();
    pc::PressKeyAt(keyAt, EscKey);
    ReceiveLoop();
    EXPECT_GE(pc::Now(), keyAt);
    EXPECT_LT(pc::Now(), keyAt + Ms(1)) << "the loop notices the key in its next pass";
    EXPECT_TRUE(ConsoleSinceReceive().empty());
    ASSERT_TRUE(BiosKeyWaiting());
    EXPECT_EQ(BiosReadKey(), EscKey);
    EXPECT_FALSE(BiosKeyWaiting());
  }
}

TEST_F(ReceiveLoopTest, SequenceStopsGrowingAt255Characters) {
  std::string tones;
  for (int n = 0; n < 30; ++n) tones += "1234567890";
  EdgeTrain train(FreeStart());
  train.Tones(tones);
  // The key comes while the last tone still sounds, before the gap can close the call.
  Receive(train, train.Cursor());
  EXPECT_EQ(ReceivedSequence.length, TextCapacity);
  EXPECT_EQ(AsString(ReceivedSequence), tones.substr(0, TextCapacity));
  EXPECT_TRUE(LogLines().empty());
}

}  // namespace
