// The configuration file and its reactions: word helpers, line selection, the keyword
// scan, the timed outputs, the sends of ACK and CALL and the comment in the log.
#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "program/program_image.h"
#include "program/receive_loop.h"
#include "program/sequence_sender.h"
#include "codec/tone_tables.h"
#include "program/run_settings.h"
#include "platform/platform.h"
#include "hardware/serial_port.h"
#include "hardware/timer_tick.h"
#include "pc/station/machine_api.h"
#include "tests/support/host_files.h"
#include "program/configuration.h"
#include "program/log_record.h"
#include "tests/support/installed_machine.h"
#include "tests/support/timer_clock.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// ---- Word helpers ------------------------------------------------------------------

struct WordCase {
  std::string text;
  // What is left once the first word and the blanks right behind it are gone.
  std::string withoutFirstWord;
  std::string firstWord;
};
void PrintTo(const WordCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class WordTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(WordTest, DropFirstWord) {
  Text text = MakeText(GetParam().text);
  DropFirstWord(text);
  EXPECT_EQ(AsString(text), GetParam().withoutFirstWord);
}

TEST_P(WordTest, FirstWord) {
  Text word;
  // The old content must go even when the first word is empty, as it is for "" and for a text with
  // leading blanks.
  TextAssignCString(word, "stale");
  FirstWord(MakeText(GetParam().text), word);
  EXPECT_EQ(AsString(word), GetParam().firstWord);
}

// A word ends at a blank and at nothing else. A text with leading blanks has an empty first word,
// so "  BELL PTT" gives "" and dropping it leaves "BELL PTT". The texts of 255 characters fill a
// Text completely.
INSTANTIATE_TEST_SUITE_P(
    Words, WordTest,
    ::testing::Values(WordCase{"", "", ""},                          //
                      WordCase{"BELL", "", "BELL"},                  //
                      WordCase{"BELL PTT", "PTT", "BELL"},           //
                      WordCase{"BELL   PTT  x ", "PTT  x ", "BELL"},  // only the blanks behind the word go
                      WordCase{"BELL ", "", "BELL"},                 //
                      WordCase{"  BELL PTT", "BELL PTT", ""},        // leading blanks: only they go
                      WordCase{"   ", "", ""},                       //
                      WordCase{"a\tb c", "c", "a\tb"},               // a tab is part of a word
                      WordCase{"12345\tBELL", "", "12345\tBELL"},    //
                      WordCase{"x", "", "x"},                        //
                      WordCase{std::string(255, 'w'), "", std::string(255, 'w')},
                      WordCase{"w " + std::string(253, 'r'), std::string(253, 'r'), "w"}));

// Source and target are the same object here, so FirstWord must not clear the target before it has
// read the source.
TEST(WordTest, FirstWordMayBeTakenIntoItsOwnText) {
  Text text = MakeText("CALL 04731");
  FirstWord(text, text);
  EXPECT_EQ(AsString(text), "CALL");
}

// ---- On the virtual PC -----------------------------------------------------------------

constexpr uint16_t ModemBase = 0x3F8;
constexpr uint16_t ModemMcr = ModemBase + 4;
constexpr uint16_t SpeakerChannel = 0x42;
constexpr uint8_t McrKeyed = 0x0A;
constexpr uint8_t McrReleased = 0x09;
const std::string RecordHead = "12345 - Mo,04.03.24 09:07 -> ";

// The tone of a speaker divisor: the row whose frequency lies nearest.
char ToneOfDivisor(uint16_t divisor) {
  // A divisor is the timer clock divided by the frequency, so 1000 Hz gives about 1193. Looking
  // for the nearest row allows for the rounding to a whole divisor. Rows count from 1, and of two
  // equally near rows the first wins.
  uint8_t best = 0;
  double bestError = 1e9;
  for (uint8_t row = 1; row <= ToneRowCount; ++row) {
    double error = std::abs(TimerClockHz / ToneFrequencyHz[row] - divisor);
    if (error < bestError) {
      bestError = error;
      best = row;
    }
  }
  return static_cast<char>(ToneChars[best]);
}

// The calls sent since the port log was cleared: keyed, tones on the speaker channel, released.
std::vector<std::string> SentCalls() {
  // Walks the port writes in order. A keying write opens a call, so one without tones still yields
  // an empty string, and speaker writes count only while keyed.
  std::vector<std::string> calls;
  bool keyed = false;
  std::vector<uint8_t> divisorBytes;
  for (const pc::PortAccess& a : Writes()) {
    // A repeated keying write during a call must not open a second one.
    if (a.port == ModemMcr && a.value == McrKeyed && !keyed) {
      keyed = true;
      calls.emplace_back();
    } else if (a.port == ModemMcr && a.value == McrReleased) {
      keyed = false;
    } else if (a.port == SpeakerChannel && keyed) {
      divisorBytes.push_back(a.value);
      // The timer takes a divisor as two writes, low byte first: 9Bh then 04h is 049Bh, or 1179. A
      // tone is added when the second byte is in.
      if (divisorBytes.size() == 2) {
        calls.back().push_back(ToneOfDivisor(static_cast<uint16_t>(divisorBytes[0] | divisorBytes[1] << 8)));
        divisorBytes.clear();
      }
    }
  }
  return calls;
}

class ConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<ScratchDirectory>("veska-config");
    Boot(pc::CivilTime{2024, 3, 4, 9, 7, 0});
  }
  // RestoreHardware comes first, since ResetProgramImage clears the saved timer vector and the
  // port settings. A call that stopped the program may have restored the hardware already, hence
  // the test.
  void TearDown() override {
    if (HardwareInstalled()) RestoreHardware();
    ResetProgramImage();
    scratch_.reset();
  }
  // May be called again within a test for another start time, so it first takes down what SetUp
  // installed. The port log is cleared last, so that the writes of the installation are not
  // mistaken for those of a call.
  void Boot(pc::CivilTime start) {
    if (HardwareInstalled()) RestoreHardware();
    pc::MachineOptions options;
    options.startTime = start;
    BootWithPort(ModemBase, 4, options);
    ReceivingCall();
    InstallHardware();
    pc::ClearPortLog();
  }
  // As the receive loop hands a call on: the configuration was found, the call is 12345.
  static void ReceivingCall() {
    RunSettings.ConfigPresent = 1;
    TextAssignCString(ReceivedSequence, "12345");
  }
  // Runs one call; the exit code if it stopped the program.
  std::optional<int> Handle() {
    ticksBefore_ = pc::BiosTickCount();
    try {
      HandleSequence();
    } catch (const pc::ProgramExit& exit) {
      return exit.code;
    }
    // Reached only when the call returns. After an exit the old count stays, so ExpectStartedCount
    // belongs behind a Handle that gave nullopt.
    ticksDuring_ = pc::BiosTickCount() - ticksBefore_;
    return std::nullopt;
  }
  // A count set during the call, less the ticks that may have served it since.
  void ExpectStartedCount(uint16_t count, uint16_t start, const char* what) {
    // For an alarm started at 100 in a call that took 3 ticks, 97 to 100 pass. The second check
    // adds instead of subtracting, so a long call cannot take the unsigned numbers below 0.
    EXPECT_LE(count, start) << what;
    EXPECT_GE(count + ticksDuring_, start) << what;
  }
  // The comment of the single record in the log file.
  std::string LoggedComment() {
    // The record's head is 29 characters long and the line end 2, so the comment is what exceeds
    // 31: a log of 40 characters holds a comment of 9. The only line end must be the one at the
    // very end, which rules out a second record.
    std::string log = ReadHostFile("veska.log");
    EXPECT_EQ(log.rfind("12345 - ", 0), 0u) << log;
    EXPECT_GE(log.size(), 31u);
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    EXPECT_EQ(log.find("\r\n"), log.size() - 2) << "one record";
    return log.size() < 31 ? "" : log.substr(29, log.size() - 31);
  }

  std::unique_ptr<ScratchDirectory> scratch_;
  uint64_t ticksBefore_ = 0;
  uint64_t ticksDuring_ = 0;
};

struct LineCase {
  const char* name;
  std::string config;
  std::string comment;
  // The reactions are off by default, so a case names just what its line must start, and every
  // other output is checked to have stayed idle.
  bool alarm = false;
  bool ptt = false;
  bool pulse = false;
  uint8_t lptValue = 0;
  std::vector<std::string> sent = {};
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ConfigLineTest : public ConfigurationTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ConfigLineTest, RunsTheReactionsOfTheFirstApplyingLine) {
  const LineCase& c = GetParam();
  WriteHostFile("veska.cfg", c.config);
  ASSERT_EQ(Handle(), std::nullopt);
  EXPECT_EQ(LoggedComment(), c.comment);
  // The console shows the same record as the log and nothing else, so this also proves that no
  // message was printed.
  EXPECT_EQ(pc::ConsoleBytes(), ReadHostFile("veska.log"));
  EXPECT_EQ(TickCounters.AlarmActive, c.alarm ? 1 : 0);
  // At about 18.2 ticks a second, the 100 ticks of the alarm are 5.5 s, the 19 of the hold 1 s and
  // the 36 of the pulse 2 s.
  if (c.alarm) ExpectStartedCount(TickCounters.AlarmTicks, 100, "alarm ticks");
  EXPECT_EQ(TickCounters.PttHoldActive, c.ptt ? 1 : 0);
  if (c.ptt) ExpectStartedCount(TickCounters.PttTicks, 19, "hold ticks");
  EXPECT_EQ(TickCounters.LptPulseActive, c.pulse ? 1 : 0);
  if (c.pulse) ExpectStartedCount(TickCounters.LptTicks, 36, "pulse ticks");
  EXPECT_EQ(TickCounters.LptValue, c.lptValue);
  EXPECT_EQ(SentCalls(), c.sent);
  // A failed file operation that nobody asked about would still be pending here.
  EXPECT_EQ(TakeIoStatus(), 0);
}

// The sequence and its blank take 6 characters, so with 249 times c the first 255 are used up. The
// 45 times d lie beyond and must not reach the comment.
const std::string Line300 = "12345 " + std::string(249, 'c') + std::string(45, 'd');

// A line applies when it begins with the received characters in its first column, so "123456"
// applies to 12345 and "1234" does not. The search ends at the first such line. CR, LF or both end
// a line, and 1Ah ends the file even in the middle of one.
INSTANTIATE_TEST_SUITE_P(
    Selection, ConfigLineTest,
    ::testing::Values(
        LineCase{"Bell", "12345 BELL\r\n", "", true},
        LineCase{"LongerFirstWordApplies", "123456 BELL\r\n", "", true},
        LineCase{"BlankInFrontNeverApplies", " 12345 BELL\r\n", ""},
        LineCase{"HashLineNeverApplies", "#12345 BELL\r\n", ""},
        LineCase{"HashLinesSkipped", "# calls\r\n#12345 BELL\r\n12345 PTT\r\n", "", false, true},
        LineCase{"BlankLedLinesSkipped", " 12345 BELL\r\n\r\n   \r\n12345 PTT\r\n", "", false, true},
        LineCase{"OtherSequencesSkipped", "12344 BELL\r\n1234 BELL\r\n2345 BELL\r\n12345 PTT x\r\n", "x", false, true},
        LineCase{"OnlyTheFirstOfTwoLines", "12345 BELL first\r\n12345 PTT second\r\n", "first", true},
        LineCase{"LetterCaseOfTheSequenceCounts", "1234a BELL\r\n", ""},
        LineCase{"NoApplyingLine", "99999 BELL\r\n", ""},
        LineCase{"EmptyFile", "", ""},
        LineCase{"LastLineWithoutLineEnd", "99999 PTT\r\n12345 BELL end", "end", true},
        LineCase{"LfOnlyFile", "99999 PTT\n12345 BELL lf\n", "lf", true},
        LineCase{"CrOnlyFile", "99999 PTT\r12345 BELL cr\r", "cr", true},
        LineCase{"EndMarkHidesTheLinesBehind", "99999 PTT\r\n\x1A\r\n12345 BELL\r\n", ""},
        LineCase{"EndMarkInsideTheLine", "12345 BELL co\x1Amment\r\n", "co", true},
        LineCase{"Only255CharactersCount", Line300, std::string(249, 'c')},
        LineCase{"LongLineSkippedWhole", std::string(300, '#') + "\r\n12345 BELL\r\n", "", true},
        LineCase{"SequenceOnly", "12345\r\n", ""},
        LineCase{"SequenceAndBlanks", "12345    \r\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A word counts as a keyword by its beginning, in capitals, and is then consumed whole: BELLS
// rings and leaves no comment, PTTBELL only keys. The scan stops at the first word that is no
// keyword, and the rest is the comment with its blanks kept. In "12345<tab>BELL" the tab joins
// both into one word, which is dropped as the sequence.
INSTANTIATE_TEST_SUITE_P(
    Keywords, ConfigLineTest,
    ::testing::Values(
        LineCase{"BellPttThenComment", "12345 BELL PTT Gate open\r\n", "Gate open", true, true},
        LineCase{"KeywordsOnlyAtTheFront", "12345 Gate BELL\r\n", "Gate BELL"},
        LineCase{"LowerCaseIsNoKeyword", "12345 bell\r\n", "bell"},
        LineCase{"RestOfTheWordIgnored", "12345 BELLS\r\n", "", true},
        LineCase{"WholeWordConsumed", "12345 PTTBELL x\r\n", "x", false, true},
        LineCase{"KeywordTwice", "12345 BELL BELL\r\n", "", true},
        LineCase{"BlanksKeptInTheComment", "12345   BELL   PTT   rest  of  it \r\n", "rest  of  it ", true, true},
        LineCase{"TabAfterTheSequence", "12345\tBELL\r\n", ""},
        LineCase{"TabAfterAKeyword", "12345 BELL\tPTT x\r\n", "x", true},
        LineCase{"KeywordInsideTheComment", "12345 x LPT5 BELL\r\n", "x LPT5 BELL"}),
    [](const auto& info) { return std::string(info.param.name); });

// The rest of the word behind LPT is the number, in the notation TextToNumber takes, so LPT$1F is
// 31. A missing or malformed number, or one outside 0 to 255, starts no pulse and leaves the value
// 0, but the word is consumed and the scan goes on: "LPTx BELL" still rings.
INSTANTIATE_TEST_SUITE_P(
    Lpt, ConfigLineTest,
    ::testing::Values(
        LineCase{"Decimal", "12345 LPT5 Gate\r\n", "Gate", false, false, true, 5},
        LineCase{"LastWord", "12345 LPT5\r\n", "", false, false, true, 5},
        LineCase{"Hexadecimal", "12345 LPT$1F\r\n", "", false, false, true, 31},
        LineCase{"HighestByte", "12345 LPT$FF\r\n", "", false, false, true, 255},
        LineCase{"Zero", "12345 LPT0\r\n", "", false, false, true, 0},
        LineCase{"Signed", "12345 LPT+7\r\n", "", false, false, true, 7},
        LineCase{"NoNumber", "12345 LPT Gate\r\n", "Gate", false, false, false, 0},
        LineCase{"NotANumber", "12345 LPTx BELL\r\n", "", true, false, false, 0},
        LineCase{"AboveAByte", "12345 LPT300 x\r\n", "x", false, false, false, 0},
        LineCase{"JustAboveAByte", "12345 LPT256\r\n", "", false, false, false, 0},
        LineCase{"Negative", "12345 LPT-1 x\r\n", "x", false, false, false, 0},
        LineCase{"TabInTheNumber", "12345 LPT5\tx\r\n", "", false, false, false, 0},
        LineCase{"LastOneCounts", "12345 LPT5 LPT9\r\n", "", false, false, true, 9}),
    [](const auto& info) { return std::string(info.param.name); });

// ACK sends the received call back, and CALL takes the next word as its target. The sends happen
// in the order of the line, before the next keyword is looked at. A CALL without a target still
// keys and releases the transmitter, which SentCalls shows as an empty string.
INSTANTIATE_TEST_SUITE_P(
    Sends, ConfigLineTest,
    ::testing::Values(
        LineCase{"Ack", "12345 ACK\r\n", "", false, false, false, 0, {"12345"}},
        LineCase{"CallThenAck", "12345 CALL 04731 ACK Alarm\r\n", "Alarm", false, false, false, 0, {"04731", "12345"}},
        LineCase{"CallAlone", "12345 CALL\r\n", "", false, false, false, 0, {""}},
        LineCase{"CallWithBlanksOnly", "12345 CALL   \r\n", "", false, false, false, 0, {""}},
        LineCase{"AckWordConsumedWhole", "12345 ACKCALL 04731\r\n", "04731", false, false, false, 0, {"12345"}},
        LineCase{"TwoCallsThenComment", "12345 CALL 42 CALL 7 x\r\n", "x", false, false, false, 0, {"42", "7"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The word behind CALL is a target even if it spells a keyword, so no alarm may start. A direct
// send of the same text supplies the expected tones, so the test needs no list of which letters
// have one.
TEST_F(ConfigurationTest, CallHandsTheKeywordTargetToTheSenderAsIs) {
  WriteHostFile("veska.cfg", "12345 CALL BELL x\r\n");
  ASSERT_EQ(Handle(), std::nullopt);
  EXPECT_EQ(LoggedComment(), "x");
  std::vector<std::string> viaConfig = SentCalls();
  ASSERT_EQ(viaConfig.size(), 1u);
  pc::ClearPortLog();
  SendToneSequence(MakeText("BELL"));
  EXPECT_EQ(viaConfig, SentCalls());
  EXPECT_EQ(TickCounters.AlarmActive, 0);
}

TEST_F(ConfigurationTest, RecordTimeIsTakenAfterTheSends) {
  // Sending from 09:07:55 for 8 s ends at about 09:08:03. A time taken before the send would still
  // read 09:07.
  Boot(pc::CivilTime{2024, 3, 4, 9, 7, 55});
  WriteHostFile("veska.cfg", "12345 CALL UJUJ late\r\n");  // four long tones, each with its pause: 8 s
  ASSERT_EQ(Handle(), std::nullopt);
  EXPECT_EQ(SentCalls(), std::vector<std::string>{"UJUJ"});
  EXPECT_EQ(ReadHostFile("veska.log"), "12345 - Mo,04.03.24 09:08 -> late\r\n");
}

// Tone starts (IER 02h) and ends (IER 08h) and the transmitter's release (MCR 09h) since
// the port log was cleared, in clocks.
struct ModemLineWrites {
  std::vector<uint64_t> toneStarts, toneEnds, releases;
};
ModemLineWrites ReadModemLineWrites() {
  ModemLineWrites w;
  // Offset 1 is the interrupt enable register: 02h enables the transmitter-empty interrupt, 08h
  // the modem status interrupt.
  for (const pc::PortAccess& a : Writes()) {
    if (a.port == ModemBase + 1 && a.value == 0x02) w.toneStarts.push_back(a.clock);
    if (a.port == ModemBase + 1 && a.value == 0x08) w.toneEnds.push_back(a.clock);
    if (a.port == ModemMcr && a.value == McrReleased) w.releases.push_back(a.clock);
  }
  return w;
}

// A reaction's timer that runs out while the call behind it is on the air: the hold
// ends about 1 s in, during the 'U' of 0.2 to 1.2 s; the alarm 5.4 s in, during the
// 'V' of 2.2 to 5.7 s. Every tone is sent whole and the transmitter stays keyed to the end.
TEST_F(ConfigurationTest, ACallGoesOutWholeWhileHoldAndAlarmRunOut) {
  struct Case {
    const char* config;
    std::vector<int> toneMs;
  };
  for (const Case& c : {Case{"12345 PTT CALL U\r\n", {1000}}, Case{"12345 BELL CALL UV\r\n", {1000, 3500}}}) {
    SCOPED_TRACE(c.config);
    Boot(pc::CivilTime{2024, 3, 4, 9, 7, 0});
    WriteHostFile("veska.cfg", c.config);
    ASSERT_EQ(Handle(), std::nullopt);
    // Without these two checks the case could pass with the timers still running, and would then
    // show nothing about a timer running out during a send.
    EXPECT_EQ(TickCounters.PttHoldActive, 0) << "the hold ran out during the send";
    EXPECT_EQ(TickCounters.AlarmActive, 0) << "the alarm ran out during the send";
    ModemLineWrites w = ReadModemLineWrites();
    EXPECT_EQ(w.toneStarts.size(), c.toneMs.size());
    EXPECT_EQ(w.toneEnds.size(), c.toneMs.size()) << "no tone ended early";
    // The loop is bounded by all three sizes because a failed EXPECT above does not end the test.
    for (size_t n = 0; n < c.toneMs.size() && n < w.toneStarts.size() && n < w.toneEnds.size(); ++n)
      EXPECT_GE(w.toneEnds[n] - w.toneStarts[n], std::llround(c.toneMs[n] * ClocksPerMs)) << "tone " << n;
    // The end of the hold would normally release the transmitter. During a send it must leave that
    // to SendToneSequence, or a second release would show up here, before the last tone ended.
    EXPECT_EQ(w.releases.size(), 1u) << "released once, by the sender";
    if (!w.releases.empty() && !w.toneEnds.empty()) {
      EXPECT_GT(w.releases.front(), w.toneEnds.back());
    }
  }
}

TEST_F(ConfigurationTest, BellWhileTheAlarmRunsStartsItAgain) {
  WriteHostFile("veska.cfg", "12345 BELL\r\n");
  // The count is set before the flag, so that no tick can meet a running alarm with nothing left
  // to count.
  TickCounters.AlarmTicks = 10;
  TickCounters.AlarmActive = 1;
  ASSERT_EQ(Handle(), std::nullopt);
  EXPECT_EQ(TickCounters.AlarmActive, 1);
  // An alarm that merely ran on would hold 10 or less and fail the lower bound.
  ExpectStartedCount(TickCounters.AlarmTicks, 100, "alarm ticks from now");
}

TEST_F(ConfigurationTest, LptWithoutNumberZeroesTheRunningPulse) {
  WriteHostFile("veska.cfg", "12345 LPT Gate\r\n");
  // Sets up a pulse of 7 with 20 ticks to go. A keyword without a number overwrites the value
  // alone; flag and count belong to the earlier pulse and stay.
  TickCounters.LptValue = 7;
  TickCounters.LptTicks = 20;
  TickCounters.LptPulseActive = 1;
  ASSERT_EQ(Handle(), std::nullopt);
  EXPECT_EQ(TickCounters.LptValue, 0);
  EXPECT_EQ(TickCounters.LptPulseActive, 1) << "the earlier pulse runs on";
  EXPECT_LE(TickCounters.LptTicks, 20) << "and is not started again";
  pc::ClearPortLog();
  // The data lines are written by the timer tick, so one tick must pass before the new value
  // shows. The log was cleared just before, which keeps earlier writes of 7 out.
  pc::AdvanceClocks(ClocksPerTick);
  std::vector<uint8_t> data = ValuesWrittenTo(Lpt::Data.address);
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(data.back(), 0) << "the data lines show 0 for the rest of the pulse";
}

TEST_F(ConfigurationTest, PulseHoldsTheByteOnTheDataLinesFromTheNextTick) {
  WriteHostFile("veska.cfg", "12345 LPT$A5\r\n");
  ASSERT_EQ(Handle(), std::nullopt);
  pc::ClearPortLog();
  // Exactly one write is expected: the call only stores the value, and the single tick that
  // follows puts it on the lines.
  pc::AdvanceClocks(ClocksPerTick);
  EXPECT_EQ(ValuesWrittenTo(Lpt::Data.address), std::vector<uint8_t>{0xA5});
}

TEST_F(ConfigurationTest, FileIsReadAgainInEveryCall) {
  WriteHostFile("veska.cfg", "12345 first\r\n");
  ASSERT_EQ(Handle(), std::nullopt);
  // The file is replaced between two calls of the same run, so a line kept from the first call
  // would log "first" twice.
  WriteHostFile("veska.cfg", "12345 second\r\n");
  ASSERT_EQ(Handle(), std::nullopt);
  EXPECT_EQ(ReadHostFile("veska.log"), RecordHead + "first\r\n" + RecordHead + "second\r\n");
}

TEST_F(ConfigurationTest, WithoutConfigPresentNothingIsReadAndTheCommentIsEmpty) {
  // Boot set the flag to 1. The file is there and its line applies, so only the flag can keep the
  // reactions from running.
  RunSettings.ConfigPresent = 0;
  WriteHostFile("veska.cfg", "12345 BELL PTT LPT5 ACK not read\r\n");
  ASSERT_EQ(Handle(), std::nullopt);
  EXPECT_EQ(ReadHostFile("veska.log"), RecordHead + "\r\n");
  EXPECT_EQ(TickCounters.AlarmActive, 0);
  EXPECT_EQ(TickCounters.PttHoldActive, 0);
  EXPECT_EQ(TickCounters.LptPulseActive, 0);
  EXPECT_TRUE(SentCalls().empty());
  EXPECT_EQ(TakeIoStatus(), 0);
}

TEST_F(ConfigurationTest, WithoutConfigPresentACallWritesJustTheRecord) {
  RunSettings.ConfigPresent = 0;
  // Here the file is missing as well, and a failed open must leave no trace on the console.
  ASSERT_EQ(Handle(), std::nullopt);
  EXPECT_EQ(pc::ConsoleBytes(), RecordHead + "\r\n");
  EXPECT_EQ(ReadHostFile("veska.log"), RecordHead + "\r\n");
}

// A file that appeared after the start is opened in every call and must be closed again.
TEST_F(ConfigurationTest, NoHandleIsLeftOpenByACall) {
  for (uint8_t present : {0, 1}) {
    RunSettings.ConfigPresent = present;
    WriteHostFile("veska.cfg", "12345 BELL\r\n");
    std::vector<FileHandle> freeHandles;
    for (int call = 0; call < 3; ++call) {
      ASSERT_EQ(Handle(), std::nullopt);
      // The probe gets the next free handle and gives it back. A handle left open by a call would
      // push the following probe's number up, so three equal numbers mean that none was kept.
      FileHandle probe = FileOpen("veska.cfg", FileAccess::ReadOnly);
      ASSERT_EQ(TakeIoStatus(), 0);
      freeHandles.push_back(probe);
      FileClose(probe);
    }
    EXPECT_EQ(freeHandles[0], freeHandles[1]) << "RunSettings.ConfigPresent " << int(present);
    EXPECT_EQ(freeHandles[1], freeHandles[2]) << "RunSettings.ConfigPresent " << int(present);
  }
}

// Present when receiving began, then deleted: the calls go on being logged, with an
// empty comment, and the file is read again once it is back.
TEST_F(ConfigurationTest, ConfigGoneSinceTheStartReadsAsAbsent) {
  // Makes sure that the flag says present while no file exists, which is the state being tested.
  ASSERT_FALSE(fs::exists("veska.cfg"));
  ASSERT_EQ(Handle(), std::nullopt);
  EXPECT_EQ(ReadHostFile("veska.log"), RecordHead + "\r\n");
  EXPECT_EQ(pc::ConsoleBytes(), RecordHead + "\r\n");
  EXPECT_EQ(TickCounters.AlarmActive, 0) << "no reaction";
  EXPECT_TRUE(HardwareInstalled()) << "the station goes on receiving";

  WriteHostFile("veska.cfg", "12345 BELL Back again\r\n");
  ASSERT_EQ(Handle(), std::nullopt);
  EXPECT_EQ(ReadHostFile("veska.log"), RecordHead + "\r\n" + RecordHead + "Back again\r\n");
  EXPECT_EQ(TickCounters.AlarmActive, 1);
}

TEST_F(ConfigurationTest, UnreadableConfigStopsWithItsErrorNumber) {
  fs::create_symlink("/proc/self/mem", "veska.cfg");  // opens, but reading its start fails
  // The exit code is the I/O error number itself. The error comes up during the lookup, before the
  // record is written, so the log stays empty.
  EXPECT_EQ(Handle(), IoError::DiskReadError);
  EXPECT_EQ(ReadHostFile("veska.log"), "");
}

// A directory cannot be opened as a file, so it reads as absent too.
TEST_F(ConfigurationTest, DirectoryInPlaceOfTheConfigReadsAsAbsent) {
  // The flag stays 1, so the open is really tried, and its failure must not stop the program as a
  // read error does.
  fs::create_directory("veska.cfg");
  ASSERT_EQ(Handle(), std::nullopt);
  EXPECT_EQ(ReadHostFile("veska.log"), RecordHead + "\r\n");
}

TEST_F(ConfigurationTest, RecordGoesToThePrinterWithPrinterEcho) {
  std::string printer = (scratch_->Path() / "printer.out").string();
  pc::MachineOptions options;
  options.startTime = pc::CivilTime{2024, 3, 4, 9, 7, 0};
  options.printerPath = printer;
  // SetUp's machine has no printer, so it is taken down and another is booted with one. The
  // channel is opened after that, since it must belong to the new machine, and the path is built
  // from the scratch directory.
  if (HardwareInstalled()) RestoreHardware();
  BootWithPort(ModemBase, 4, options);
  ReceivingCall();
  OpenPrinterChannel();
  InstallHardware();
  RunSettings.PrinterEcho = 1;
  WriteHostFile("veska.cfg", "12345 Gate open\r\n");
  ASSERT_EQ(Handle(), std::nullopt);
  EXPECT_EQ(ReadHostFile(printer), RecordHead + "Gate open\r\n");
}

TEST_F(ConfigurationTest, FailingPrinterStopsAfterTheLogLineIsOnTheDisk) {
  if (HardwareInstalled()) RestoreHardware();
  pc::MachineOptions options;
  options.startTime = pc::CivilTime{2024, 3, 4, 9, 7, 0};
  BootWithPort(ModemBase, 4, options);  // no printer attached
  ReceivingCall();
  OpenPrinterChannel();
  InstallHardware();
  RunSettings.PrinterEcho = 1;
  WriteHostFile("veska.cfg", "12345 BELL Gate open\r\n");
  // The record goes to the console and the log before the printer, so both hold it in full when
  // the printer's fault ends the program.
  EXPECT_EQ(Handle(), IoError::DeviceWriteFault);
  EXPECT_EQ(pc::ConsoleBytes(), RecordHead + "Gate open\r\n");
  EXPECT_EQ(ReadHostFile("veska.log"), RecordHead + "Gate open\r\n");
  // The way out through the error must also give the interrupts back, and TearDown then finds
  // nothing left to restore.
  EXPECT_FALSE(HardwareInstalled());
}

}  // namespace
