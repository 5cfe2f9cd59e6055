// The sequence sender on the virtual PC: which tones go out, how long, the transmitter
// keyed around them and the warning after more than five short tones.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "program/sequence_sender.h"
#include "codec/tone_tables.h"
#include "platform/platform.h"
#include "hardware/serial_port.h"
#include "hardware/timer_tick.h"
#include "pc/machine/cost_table.h"
#include "tests/support/frequency.h"
#include "tests/support/host_files.h"
#include "tests/support/installed_machine.h"
#include "tests/support/timer_clock.h"

using namespace testing_support;

namespace {

constexpr uint16_t Base = 0x3F8;
constexpr uint16_t LcrPort = Base + UartOffset::Lcr;
constexpr uint16_t IerPort = Base + UartOffset::Ier;
constexpr uint16_t DllPort = Base + UartOffset::Dll;
constexpr uint16_t McrPort = Base + UartOffset::Mcr;
constexpr uint16_t SpeakerGatePort = 0x61;
constexpr uint32_t UartClockHz = 115200;
constexpr char ToneCharsInRowOrder[] = "*1234567890EACHULJPW";
const std::string FiveCharactersWarning = "\r\n\a5 ZEICHEN !!\r\n";

// A tone's end comes a handful of port accesses after its delay; the delay itself ends
// within one reading of channel 0 after its target.
constexpr uint64_t ToneSlackClocks = 60;

uint64_t DelayTarget(int ms) { return static_cast<uint64_t>(std::llround(ms * ClocksPerMs)); }

// One tone as the port log shows it: the UART divisor it was given, IER 02h when it began
// and IER 08h when it ended.
struct SentTone {
  char tone;
  uint64_t start, end;
};

struct Transmission {
  std::vector<SentTone> tones;
  std::vector<uint8_t> mcr;  // every MCR value written
  uint64_t keyed = 0, released = 0;
};

// The tone row whose frequency lies nearest to what the divisor puts on TxD.
char ToneOfDivisor(uint8_t divisor) {
  double hz = UartClockHz / (2.0 * divisor);
  size_t best = 1;
  for (size_t row = 1; row <= ToneRowCount; ++row)
    if (std::abs(ToneFrequencyHz[row] - hz) < std::abs(ToneFrequencyHz[best] - hz)) best = row;
  EXPECT_LT(std::abs(ToneFrequencyHz[best] - hz), 0.03 * ToneFrequencyHz[best]) << "divisor " << int(divisor);
  return ToneCharsInRowOrder[best];
}

Transmission ReadPortLog() {
  Transmission t;
  uint8_t lcr = 0, divisor = 0;
  for (const pc::PortAccess& w : Writes()) {
    if (w.port == LcrPort) lcr = w.value;
    bool latch = (lcr & Lcr::DivisorLatchAccess) != 0;
    if (w.port == DllPort && latch) divisor = w.value;
    if (w.port == IerPort && !latch) {
      if (w.value == Ier::TransmitEmpty) t.tones.push_back({ToneOfDivisor(divisor), w.clock, 0});
      if (w.value == Ier::ModemStatus && !t.tones.empty() && t.tones.back().end == 0) t.tones.back().end = w.clock;
    }
    if (w.port == McrPort) {
      t.mcr.push_back(w.value);
      if (w.value == Mcr::TransmitterKeyed) t.keyed = w.clock;
      if (w.value == Mcr::TransmitterReleased) t.released = w.clock;
    }
  }
  return t;
}

class SenderTest : public ::testing::Test {
 protected:
  void Boot(pc::MachineOptions options = {}) {
    BootWithPort(Base, 4, options);
    InstallHardware();
    pc::ClearPortLog();
    consoleBefore_ = pc::ConsoleBytes().size();
  }
  Transmission Send(const std::string& text) {
    SendToneSequence(MakeText(text));
    return ReadPortLog();
  }
  std::string Console() const { return pc::ConsoleBytes().substr(consoleBefore_); }
  size_t consoleBefore_ = 0;
};

// What one character of the expected transmission is: the tone, its length and the
// silence after it.
struct Expected {
  char tone;
  int ms;
  int silenceMs;
};
Expected Short(char tone) { return {tone, 70, 0}; }
Expected Long(char tone) { return {tone, 1000, 1000}; }
Expected ExtraLong(char tone) { return {tone, 3500, 1000}; }

struct SendCase {
  const char* name;
  std::string text;
  std::vector<Expected> tones;
  bool warning;
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class SendTones : public SenderTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendTones, TonesLengthsKeyingAndWarning) {
  const SendCase& c = GetParam();
  Boot();
  Transmission t = Send(c.text);

  std::string sent, expected;
  for (const SentTone& s : t.tones) sent += s.tone;
  for (const Expected& e : c.tones) expected += e.tone;
  ASSERT_EQ(sent, expected);

  EXPECT_EQ(t.mcr, (std::vector<uint8_t>{Mcr::TransmitterKeyed, Mcr::TransmitterReleased}))
      << "keyed once before the first tone, released once after the last";
  // Each stretch: the lead-in, then every tone and the silence after it, up to the release.
  uint64_t at = t.keyed;
  uint64_t leadIn = (t.tones.empty() ? t.released : t.tones.front().start) - at;
  EXPECT_GE(leadIn, DelayTarget(200));
  EXPECT_LE(leadIn, DelayTarget(200) + ToneSlackClocks);
  for (size_t n = 0; n < t.tones.size(); ++n) {
    SCOPED_TRACE("tone " + std::to_string(n));
    const SentTone& s = t.tones[n];
    uint64_t next = n + 1 < t.tones.size() ? t.tones[n + 1].start : t.released;
    EXPECT_GE(s.end - s.start, DelayTarget(c.tones[n].ms));
    EXPECT_LE(s.end - s.start, DelayTarget(c.tones[n].ms) + ToneSlackClocks);
    EXPECT_GE(next - s.end, DelayTarget(c.tones[n].silenceMs));
    EXPECT_LE(next - s.end, DelayTarget(c.tones[n].silenceMs) + ToneSlackClocks);
  }
  // The speaker sounds every tone too: gate on at its start, off at its end.
  std::vector<uint8_t> gate = ValuesWrittenTo(SpeakerGatePort);
  ASSERT_EQ(gate.size(), 2 * t.tones.size());
  for (size_t n = 0; n < gate.size(); ++n) EXPECT_EQ(gate[n] & 0x03, n % 2 == 0 ? 0x03 : 0x00) << n;

  EXPECT_EQ(Console(), c.warning ? FiveCharactersWarning : "");
  if (c.warning) {
    EXPECT_GE(pc::Now() - t.released, FiveCharactersWarning.size() * pc::cost::ConsoleByte)
        << "the warning is written after the release";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SendTones,
    ::testing::Values(
        SendCase{"FiveDigits", "12345", {Short('1'), Short('2'), Short('3'), Short('4'), Short('5')}, false},
        SendCase{"SixDigitsWarnAfterTheRelease",
                 "123456",
                 {Short('1'), Short('2'), Short('3'), Short('4'), Short('5'), Short('6')},
                 true},
        SendCase{"PairBecomesRepeatTone", "11234", {Short('1'), Short('E'), Short('2'), Short('3'), Short('4')}, false},
        SendCase{"RunAlternatesWithRepeatTone", "1111", {Short('1'), Short('E'), Short('1'), Short('E')}, false},
        SendCase{"ZeroAndRepeatToneItself", "0E9", {Short('0'), Short('E'), Short('9')}, false},
        SendCase{"LowerCaseU", "u", {Long('U')}, false},
        SendCase{"J", "J", {Long('J')}, false},
        SendCase{"VIsTheToneOfUHeldLonger", "V", {ExtraLong('U')}, false},
        SendCase{"KIsTheToneOfJHeldLonger", "k", {ExtraLong('J')}, false},
        SendCase{"RepeatedUIsARepeatTone", "UU", {Long('U'), Short('E')}, false},
        SendCase{"LongTonesAreNotCounted", "U12345J", {Long('U'), Short('1'), Short('2'), Short('3'), Short('4'),
                                                       Short('5'), Long('J')}, false},
        SendCase{"UnsendablePairStillSubstituted", "1AA2", {Short('1'), Short('E'), Short('2')}, false},
        SendCase{"UnsendableBetweenStopsSubstitution", "1A1", {Short('1'), Short('1')}, false},
        SendCase{"ReceivedStarIsSkipped", "*1234", {Short('1'), Short('2'), Short('3'), Short('4')}, false},
        SendCase{"ReceiveOnlyTonesAreSkipped", "ACHLPW", {}, false},
        SendCase{"EmptyText", "", {}, false},
        SendCase{"UmlautsAreNotUpperCasedButRepeat", "\x84\x84\x84", {Short('E')}, false},
        SendCase{"AlternateUnsendablesSendRepeatTones", "1AAAAAAA", {Short('1'), Short('E'), Short('E'), Short('E')}, false},
        SendCase{"SubstitutedTonesCount", "1AAAAAAAAAAA", {Short('1'), Short('E'), Short('E'), Short('E'), Short('E'),
                                                           Short('E')}, true},
        SendCase{"SixWithSubstitutionWarn", "111111", {Short('1'), Short('E'), Short('1'), Short('E'), Short('1'),
                                                      Short('E')}, true}),
    [](const ::testing::TestParamInfo<SendCase>& info) { return std::string(info.param.name); });

TEST_F(SenderTest, FiveDigitCallKeysTheTransmitterFor550Ms) {
  Boot();
  Transmission t = Send("12345");
  uint64_t keyedFor = t.released - t.keyed;
  EXPECT_GE(keyedFor, DelayTarget(550));
  EXPECT_LE(keyedFor, DelayTarget(550) + 6 * ToneSlackClocks);
}

TEST_F(SenderTest, TextIsCopiedSoTheCallerMayChangeItsOwnMeanwhile) {
  Boot();
  Text text = MakeText("12");
  SendToneSequence(text);
  EXPECT_EQ(AsString(text), "12");
  EXPECT_EQ(ReadPortLog().tones.size(), 2u);
}

// The accesses to the speaker gate since the port log was cleared.
std::vector<pc::PortAccess> SpeakerGateAccesses() {
  std::vector<pc::PortAccess> accesses;
  for (const pc::PortAccess& a : pc::PortLog())
    if (a.port == SpeakerGatePort) accesses.push_back(a);
  return accesses;
}

// A running alarm's tick programs the speaker too. A tone's end reads port 61h, clears
// the speaker bits and writes it back; a tick in between would have its tone undone.
TEST_F(SenderTest, AToneEndIsNeverSplitByTheAlarmsTick) {
  // The clock of the tick before the send, to within one clock.
  auto bootAtATick = [&]() {
    Boot();
    uint64_t ticks = pc::BiosTickCount();
    while (pc::BiosTickCount() == ticks) pc::AdvanceClocks(1);
    return pc::Now();
  };
  auto sendOneToneDuringTheAlarm = [&](uint64_t delay) {
    pc::AdvanceClocks(delay);
    TickCounters.AlarmTicks = 60000;
    TickCounters.AlarmActive = 1;
    pc::ClearPortLog();
    Send("1");
    TickCounters.AlarmActive = 0;
    return SpeakerGateAccesses();
  };
  uint64_t tick = bootAtATick();
  std::vector<pc::PortAccess> first = sendOneToneDuringTheAlarm(0);
  ASSERT_GE(first.size(), 2u);
  // The tone's end is the last read of the gate; put the next tick right behind it.
  uint64_t toneEndRead = first[first.size() - 2].clock;
  uint64_t aim = ClocksPerTick - (toneEndRead - tick) % ClocksPerTick;
  for (uint64_t delay = aim > 40 ? aim - 40 : 0; delay < aim + 40; ++delay) {
    bootAtATick();
    std::vector<pc::PortAccess> gate = sendOneToneDuringTheAlarm(delay);
    for (size_t n = 0; n < gate.size(); ++n) {
      if (!gate[n].isWrite) continue;
      ASSERT_GT(n, 0u);
      ASSERT_FALSE(gate[n - 1].isWrite) << "delay " << delay << ": the write at clock " << gate[n].clock
                                        << " does not follow its own read";
    }
  }
}

TEST_F(SenderTest, TxdCarriesBothShortTonesBackToBackAfterTheLeadIn) {
  ScratchDirectory scratch("veska-sender");
  pc::MachineOptions options;
  options.txAudioPath = "tx.wav";
  Boot(options);
  Transmission t = Send("00");
  pc::AdvanceClocks(DelayTarget(100));
  pc::PowerOff();

  // TxD swings between two levels around 0.
  std::vector<double> crossings = CrossingTimes(ReadSound("tx.wav"));
  ASSERT_FALSE(crossings.empty());
  double keyed = t.keyed / TimerClockHz;
  EXPECT_NEAR(crossings.front() - keyed, 0.200, 0.001) << "first tone 200 ms after the keying";
  // The two characters left in the UART when a tone stops still go out: up to ten cycles.
  double active = crossings.back() - crossings.front();
  EXPECT_GE(active, 0.140);
  EXPECT_LE(active, 0.140 + 10.0 / 2618);
  double start = crossings.front();
  EXPECT_NEAR(FrequencyBetween(crossings, start + 0.005, start + 0.065), 2400.0, 10.0);
  EXPECT_NEAR(FrequencyBetween(crossings, start + 0.075, start + 0.135), 115200 / 44.0, 10.0) << "repeat tone";
  // No pause between them: no stretch of idle line longer than one tone cycle.
  for (size_t n = 1; n < crossings.size(); ++n)
    ASSERT_LT(crossings[n] - crossings[n - 1], 1.0 / 2400) << "at " << crossings[n - 1];
}

TEST(ToneIndexOfChar, FindsTheFirstRowFromOneAndNothingElse) {
  const std::string rows = ToneCharsInRowOrder;
  for (int c = 0; c < 256; ++c) {
    size_t row = rows.find(static_cast<char>(c), 1);
    uint8_t expected = row == std::string::npos ? NoTone : static_cast<uint8_t>(row);
    EXPECT_EQ(ToneIndexOfChar(static_cast<uint8_t>(c)), expected) << "character " << c;
  }
  EXPECT_EQ(ToneIndexOfChar('*'), NoTone) << "row 0 is never matched";
  EXPECT_EQ(ToneIndexOfChar('0'), 10);
  EXPECT_EQ(ToneIndexOfChar('U'), 15);
}

}  // namespace
