// Decoding checked against generators and decoders that are not ours: the transmitter's
// audio (TxD) goes to multimon-ng and to a plain edge count, calls synthesised by sox go
// to our receiver, and our TxD comes back through our own receiver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/frequency.h"
#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "tests/support/shell.h"
#include "tests/support/sound_files.h"
#include "tests/support/veska_binary.h"

namespace {

using testing_support::MeasuredFrequency;
using testing_support::MultimonNg;
using testing_support::ReadHostFile;
using testing_support::ReadSound;
using testing_support::ScratchDirectory;
using testing_support::Shell;
using testing_support::Sox;
using testing_support::Sound;
using testing_support::StartTime;
using testing_support::TextLines;
using testing_support::Veska;

constexpr char Port[] = "'$3f8,4'";
constexpr int TxAudioRate = 48000;  // the rate --tx-audio writes
constexpr int PeerRate = 22050;     // the only rate multimon-ng's ZVEI demodulator takes

// The ZVEI-1 tone set as it is published, independent of the program's tables.
const std::map<char, double> ZveiHz = {{'1', 1060}, {'2', 1160}, {'3', 1270}, {'4', 1400},
                                       {'5', 1530}, {'6', 1670}, {'7', 1830}, {'8', 2000},
                                       {'9', 2200}, {'0', 2400}, {'E', 2600}};

// The calls of every record in veska.log, in order; every line must be a whole record.
std::vector<std::string> LoggedCalls() {
  static const std::regex record(R"(^(\S{5}) - Mo,04\.03\.24 09:0[78] -> \r$)");
  std::vector<std::string> calls;
  for (const std::string& line : TextLines(ReadHostFile("veska.log"))) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, record)) << "not a record: " << line;
    if (!m.empty()) calls.push_back(m[1]);
  }
  return calls;
}

// Decodes `audio` in receive mode without a configuration, with the default converter
// or the one named; returns the logged calls.
std::vector<std::string> DecodeWithVeska(const std::string& audio, const std::string& converter = "") {
  std::string command = Veska + (converter.empty() ? "" : " --converter " + converter) + " --audio " + audio +
                        " --start-time " + StartTime + " " + Port + " > console.txt 2> errors.txt";
  EXPECT_EQ(Shell(command), 0) << ReadHostFile("errors.txt");
  std::vector<std::string> calls = LoggedCalls();
  std::string console = ReadHostFile("console.txt");
  for (const std::string& call : calls)
    EXPECT_NE(console.find(call + " - Mo,04.03.24"), std::string::npos) << "record of " << call << " on the console";
  return calls;
}

void SendWithVeska(const std::string& call) {
  std::string command =
      Veska + " --tx-audio tx.wav --trace trace.txt " + Port + " " + call + " > console.txt 2> errors.txt";
  ASSERT_EQ(Shell(command), 0) << ReadHostFile("errors.txt");
}

// ---- Our TxD decoded by multimon-ng -------------------------------------------------

// multimon-ng prints one line "ZVEI1: <tones>" per burst of tones it recognised.
std::vector<std::string> DecodeWithMultimon(const std::string& audio) {
  std::string command = Sox() + " -V1 " + audio + " -t raw -r " + std::to_string(PeerRate) + " -e signed -b 16 -c 1 - | " +
                        MultimonNg() + " -q -a ZVEI1 -t raw - > peer.txt";
  EXPECT_EQ(Shell(command), 0);
  return TextLines(ReadHostFile("peer.txt"));
}

class TxdInMultimon : public ::testing::TestWithParam<std::string> {};

// multimon-ng accepts a tone only within about 14 Hz of its nominal frequency. TxD is
// 115,200 / (2 x divisor) Hz with a whole divisor, which puts the tones 1 to 4 and 0 within
// that window (0 exactly) and 5 to 9 and the repeat tone 14 to 28 Hz off it; those are
// measured by the edge count below instead.
TEST_P(TxdInMultimon, DecodesToTheSameDigits) {
  ScratchDirectory scratch("veska-multimon");
  SendWithVeska(GetParam());
  EXPECT_EQ(DecodeWithMultimon("tx.wav"), std::vector<std::string>{"ZVEI1: " + GetParam()});
}

INSTANTIATE_TEST_SUITE_P(Calls, TxdInMultimon, ::testing::Values("12340", "04321", "31413", "1234", "2"));

TEST(TxdInMultimon, SoxSinesOfTheSameCallsDecodeWithTheRepeatToneAsE) {
  // The peer itself reads the repeat tone as E and all digits, so its window, not the
  // call, is what limits the check above.
  ScratchDirectory scratch("veska-multimon-sox");
  std::string command = Sox() + " -V1 -R -n -r " + std::to_string(PeerRate) + " -c 1 -b 16 ref.wav";
  for (char c : std::string("1E1E1"))
    command += " synth 0.070 sine " + std::to_string(ZveiHz.at(c)) + " vol 0.5 :";
  command += " synth 0.3 sine 1000 vol 0";
  ASSERT_EQ(Shell(command), 0);
  EXPECT_EQ(DecodeWithMultimon("ref.wav"), std::vector<std::string>{"ZVEI1: 1E1E1"});
}

// ---- Our TxD measured by counting its edges -----------------------------------------

// Start and end, in seconds, of every tone the speaker played; TxD plays the same tones.
std::vector<std::pair<double, double>> ToneSlots(const std::string& trace) {
  std::vector<std::pair<double, double>> slots;
  for (const std::string& line : TextLines(trace)) {
    double ms = std::atof(line.c_str());
    if (line.find("SPEAKER on") != std::string::npos) slots.push_back({ms / 1000, 0});
    if (line.find("SPEAKER off") != std::string::npos && !slots.empty()) slots.back().second = ms / 1000;
  }
  return slots;
}

struct TxdCase {
  std::string call;
  std::string tones;  // what goes on the air, repeats as the repeat tone
};
void PrintTo(const TxdCase& c, std::ostream* os) { *os << c.call; }

class TxdEdgeCount : public ::testing::TestWithParam<TxdCase> {};

TEST_P(TxdEdgeCount, EveryToneIsTheNearestZveiToneWithinTwoPercent) {
  ScratchDirectory scratch("veska-txd");
  SendWithVeska(GetParam().call);
  Sound tx = ReadSound("tx.wav");
  ASSERT_EQ(tx.rate, TxAudioRate);
  auto slots = ToneSlots(ReadHostFile("trace.txt"));
  std::string heard;
  for (auto [start, end] : slots) {
    ASSERT_NEAR(end - start, 0.070, 0.001);
    double hz = MeasuredFrequency(tx, start + 0.005, end - 0.005);
    char nearest = '?';
    for (auto [c, nominal] : ZveiHz)
      if (nearest == '?' || std::fabs(hz - nominal) < std::fabs(hz - ZveiHz.at(nearest))) nearest = c;
    EXPECT_LE(std::fabs(hz / ZveiHz.at(nearest) - 1), 0.02) << hz << " Hz for " << nearest;
    heard += nearest;
  }
  EXPECT_EQ(heard, GetParam().tones);
}

INSTANTIATE_TEST_SUITE_P(Calls, TxdEdgeCount,
                         ::testing::Values(TxdCase{"12345", "12345"}, TxdCase{"11111", "1E1E1"},
                                           TxdCase{"90817", "90817"}, TxdCase{"00000", "0E0E0"},
                                           TxdCase{"67766", "67E6E"}, TxdCase{"1234", "1234"}));

// ---- Our TxD back into our receiver --------------------------------------------------

struct LoopCase {
  std::string call;
  std::vector<std::string> records;
};
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.call; }

class TxdLoopback : public ::testing::TestWithParam<LoopCase> {};

TEST_P(TxdLoopback, ReceiverLogsTheCallThatWasSent) {
  ScratchDirectory scratch("veska-loop");
  SendWithVeska(GetParam().call);
  EXPECT_EQ(DecodeWithVeska("tx.wav"), GetParam().records);
}

INSTANTIATE_TEST_SUITE_P(Calls, TxdLoopback,
                         ::testing::Values(LoopCase{"12345", {"12345"}}, LoopCase{"11111", {"11111"}},
                                           LoopCase{"90817", {"90817"}}, LoopCase{"00000", {"00000"}},
                                           LoopCase{"67676", {"67676"}}, LoopCase{"1234", {}}, LoopCase{"123456", {}}));

// ---- Calls synthesised by sox into our receiver --------------------------------------

struct SynthCall {
  std::string tones;  // as on the air: E is the repeat tone
  int toneMs = 70;
  double offsetPercent = 0;
  std::vector<double> levels = {0.5};  // one for all tones, or one per tone
  double pauseAfterS = 2.5;            // longer than the repeat lock
};

struct Recording {
  int rate;
  double noise;  // level of white noise mixed in, band-limited as a receiver's audio is; 0 for none
  std::vector<SynthCall> calls;
};

// Writes in.wav with sox alone: half a second of silence, then each call and its pause.
void Synthesise(const Recording& r) {
  std::ostringstream cmd;
  cmd.setf(std::ios::fixed);
  cmd.precision(3);
  cmd << Sox() << " -V1 -R -n -r " << r.rate << " -c 1 -b 16 calls.wav synth 0.5 sine 1000 vol 0";
  double seconds = 0.5;
  for (const SynthCall& call : r.calls) {
    for (size_t i = 0; i < call.tones.size(); ++i) {
      double hz = ZveiHz.at(call.tones[i]) * (1 + call.offsetPercent / 100);
      double level = call.levels.size() == 1 ? call.levels[0] : call.levels.at(i);
      cmd << " : synth " << call.toneMs / 1000.0 << " sine " << hz << " vol " << level;
      seconds += call.toneMs / 1000.0;
    }
    cmd << " : synth " << call.pauseAfterS << " sine 1000 vol 0";
    seconds += call.pauseAfterS;
  }
  ASSERT_EQ(Shell(cmd.str()), 0) << cmd.str();
  if (r.noise == 0) {
    ASSERT_EQ(Shell("mv calls.wav in.wav"), 0);
    return;
  }
  std::ostringstream noise;
  noise << Sox() << " -V1 -R -n -r " << r.rate << " -c 1 -b 16 noise.wav synth " << seconds << " whitenoise vol "
        << r.noise << " sinc 300-3400 && " << Sox() << " -V1 -R -m -v 1 calls.wav -v 1 noise.wav in.wav";
  ASSERT_EQ(Shell(noise.str()), 0) << noise.str();
}

// Four different calls, 11111 with repeat tones among them, at every rate and noise level.
struct RateNoise {
  int rate;
  double noise;
  std::string converter;
};
void PrintTo(const RateNoise& c, std::ostream* os) { *os << c.rate << " Hz, noise " << c.noise << ", " << c.converter; }

class SoxCallsAtRate : public ::testing::TestWithParam<RateNoise> {};

TEST_P(SoxCallsAtRate, LogExactlyTheCallsInTheRecording) {
  ScratchDirectory scratch("veska-sox-rate");
  Recording r{GetParam().rate, GetParam().noise, {{"12345"}, {"67890"}, {"1E1E1"}, {"90817"}}};
  Synthesise(r);
  EXPECT_EQ(DecodeWithVeska("in.wav", GetParam().converter),
            (std::vector<std::string>{"12345", "67890", "11111", "90817"}));
}

std::vector<RateNoise> AllRatesAndNoises() {
  std::vector<RateNoise> cases;
  for (const char* converter : {"filter", "hamcomm"})
    for (int rate : {8000, 11025, 22050, 44100, 48000})
      for (double noise : {0.0, 0.1, 0.3}) cases.push_back({rate, noise, converter});
  return cases;
}
INSTANTIATE_TEST_SUITE_P(Rates, SoxCallsAtRate, ::testing::ValuesIn(AllRatesAndNoises()));

struct SynthCase {
  std::string name;
  double noise;
  std::vector<SynthCall> calls;
  std::vector<std::string> records;
};
void PrintTo(const SynthCase& c, std::ostream* os) { *os << c.name; }

class SoxCallVariants : public ::testing::TestWithParam<std::tuple<SynthCase, int, std::string>> {};

TEST_P(SoxCallVariants, LogExactlyTheCallsInTheRecording) {
  const auto& [c, rate, converter] = GetParam();
  ScratchDirectory scratch("veska-sox-variant");
  Synthesise(Recording{rate, c.noise, c.calls});
  EXPECT_EQ(DecodeWithVeska("in.wav", converter), c.records);
}

SynthCall Call(std::string tones, int ms, double offset = 0, std::vector<double> levels = {0.5}) {
  return SynthCall{std::move(tones), ms, offset, std::move(levels), 2.5};
}

// The receiver takes a cycle within 10 timer clocks of a tone's own: 0.9 % at 1060 Hz, more
// for every higher tone. So 1 % offsets are given to calls of the higher tones, and calls
// with the lowest tones are shifted by 0.5 %.
const std::vector<SynthCase> Variants = {
    {"ToneLengths", 0.1, {Call("4E5E4", 60), Call("90817", 100), Call("23456", 80), Call("1E1E1", 65)},
     {"44554", "90817", "23456", "11111"}},
    {"OffsetsUp", 0.1, {Call("67890", 70, +1.0), Call("12345", 70, +0.5), Call("0E0E0", 70, +1.0)},
     {"67890", "12345", "00000"}},
    {"OffsetsDown", 0.1, {Call("67890", 70, -1.0), Call("12345", 70, -0.5), Call("5E5E5", 70, -1.0)},
     {"67890", "12345", "55555"}},
    {"LevelsWithinACall", 0, {Call("13579", 70, 0, {0.03, 0.9, 0.2, 0.6, 0.05}), Call("24680", 70, 0, {0.8, 0.1, 0.9, 0.04, 0.7})},
     {"13579", "24680"}},
    {"QuietThenLoud", 0.02, {Call("97531", 70, 0, {0.25}), Call("86420", 70, 0, {0.9}), Call("31313", 70, 0, {0.4})},
     {"97531", "86420", "31313"}},
    {"RepeatToneFirst", 0.1, {Call("E1234", 70)}, {"*1234"}},
    // None of these is a five-tone call: four tones, six tones, tones between two rows,
    // one long tone, and a call repeated within the lock, which is logged once.
    {"NoFalseRecords", 0.1,
     {Call("1234", 70), Call("123456", 70), Call("12345", 70, +2.5), {"5", 600, 0, {0.5}, 2.5},
      {"54321", 70, 0, {0.5}, 1.0}, Call("54321", 70)},
     {"54321"}},
};

// The tone filter hears a tone up to about 22 dB below the one before it: the louder
// tone's resonator rings for longer than a weaker tone takes to lead it. It takes tones
// of 60 to 80 ms as ZVEI-1's and drops one of 100 ms, the length of CCIR's and PZVEI's.
std::vector<SynthCase> FilterVariants() {
  std::vector<SynthCase> cases;
  for (const SynthCase& c : Variants)
    if (c.name != "LevelsWithinACall" && c.name != "ToneLengths") cases.push_back(c);
  cases.push_back({"ToneLengths", 0.1,
                   {Call("4E5E4", 60), Call("90817", 100), Call("23456", 80), Call("1E1E1", 65)},
                   {"44554", "23456", "11111"}});
  cases.push_back({"LevelsWithin20dB", 0,
                   {Call("13579", 70, 0, {0.05, 0.5, 0.1, 0.4, 0.06}), Call("24680", 70, 0, {0.5, 0.06, 0.5, 0.05, 0.4})},
                   {"13579", "24680"}});
  return cases;
}

auto VariantName = [](const auto& info) {
  return std::get<0>(info.param).name + "_" + std::to_string(std::get<1>(info.param)) + "_" + std::get<2>(info.param);
};

INSTANTIATE_TEST_SUITE_P(Recordings, SoxCallVariants,
                         ::testing::Combine(::testing::ValuesIn(Variants), ::testing::Values(8000, 22050, 48000),
                                            ::testing::Values("hamcomm")),
                         VariantName);
INSTANTIATE_TEST_SUITE_P(FilterRecordings, SoxCallVariants,
                         ::testing::Combine(::testing::ValuesIn(FilterVariants()), ::testing::Values(8000, 22050, 48000),
                                            ::testing::Values("filter")),
                         VariantName);

// Through the HamComm converter the noise reaches the receiver as stray tones that turn
// the spinner.
TEST(SoxNoise, NoiseAloneLogsNothing) {
  for (const char* converter : {"hamcomm", "filter"}) {
    for (int rate : {8000, 22050, 48000}) {
      ScratchDirectory scratch("veska-sox-noise");
      Synthesise(Recording{rate, 1.0, {{"", 70, 0, {0.5}, 10.0}}});
      EXPECT_EQ(DecodeWithVeska("in.wav", converter), std::vector<std::string>{}) << rate << " Hz, " << converter;
      std::string console = ReadHostFile("console.txt");
      bool spun = false;
      for (const char* step : {"|\r", "/\r", "-\r", "\\\r"}) spun = spun || console.find(step) != std::string::npos;
      if (std::string(converter) == "hamcomm") {
        EXPECT_TRUE(spun) << "the noise reached the receiver as tones, at " << rate << " Hz";
      }
    }
  }
}

// Calls 8 dB below the noise in the receiver's band: the tone filter hears every one of
// them, the HamComm converter's zero crossings none.
TEST(SoxNoise, TheToneFilterHearsCallsBelowTheNoise) {
  for (int rate : {8000, 22050, 48000}) {
    ScratchDirectory scratch("veska-sox-deep");
    Synthesise(Recording{rate, 0.6, {Call("12345", 70, 0, {0.1}), Call("67890", 70, 0, {0.1}), Call("1E1E1", 70, 0, {0.1})}});
    EXPECT_EQ(DecodeWithVeska("in.wav"), (std::vector<std::string>{"12345", "67890", "11111"})) << rate << " Hz";
    std::remove("veska.log");
    EXPECT_EQ(DecodeWithVeska("in.wav", "hamcomm"), std::vector<std::string>{}) << rate << " Hz";
  }
}

}  // namespace
