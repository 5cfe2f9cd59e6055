// Calls in every five-tone set, through the built program with --tones: each set's
// recording logs its calls, a call in one set gives a station listening for another
// none, and what --tones cannot do is refused before anything is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "tests/support/shell.h"
#include "tests/support/veska_binary.h"

namespace {

using testing_support::CommandRun;
using testing_support::MakeCalls;
using testing_support::ReadHostFile;
using testing_support::RunCommand;
using testing_support::ScratchDirectory;
using testing_support::Shell;
using testing_support::ShellQuoted;
using testing_support::ShellWords;
using testing_support::StartTime;
using testing_support::TextLines;
using testing_support::Veska;

// The sample rate passed to the MakeCalls command for each recording, in samples a second; the
// station is given no rate of its own.
constexpr int RecordingRate = 22050;
constexpr int CallLength = 5;
const char* const Port = "$3f8,4";

// 11111 and 67789 are sent with the repeat tone; 90870 holds 0 twice, apart.
const std::vector<std::string> Items = {"+0.5", "12345", "+1.2", "1E1E1", "+1.2", "90870", "+1.2", "67E89", "+1.0"};
// What the log must hold for Items: 'E' stands for the character before it, so 1E1E1 is logged as
// 11111 and 67E89 as 67789. The order is that of Items, as the tests compare whole vectors.
const std::vector<std::string> Calls = {"12345", "11111", "90870", "67789"};

const char* const Sets[] = {"zvei1", "zvei2", "zvei3", "dzvei", "pzvei", "ccir", "eea", "eia"};

// Without sox's dither the pauses are silent and every run hears the same recording.
void MakeRecording(const std::string& set, const std::string& path, const char* noise,
                   const std::vector<std::string>& items = Items) {
  // Both assignments stand before the command, so they hold for that one run and leave the test's
  // own environment alone. The noise goes in unquoted, as a plain number such as 0.1.
  const std::string command = "SOX_OPTS=-D TONES=" + set + " " + MakeCalls() + " " + ShellQuoted(path) + " " +
                              std::to_string(RecordingRate) + " " + noise + ShellWords(items);
  // ASSERT_EQ needs a function that returns void, and it leaves just this one: the calling test
  // runs on after a failed recording.
  ASSERT_EQ(Shell(command), 0) << command;
}

// Options go before the "--" and the program's own arguments after it, so that "/P5" or "/D" is
// not read as an option. The fixed start time lets two runs be compared byte by byte.
CommandRun RunStation(const std::vector<std::string>& options, const std::vector<std::string>& arguments = {Port}) {
  return RunCommand(ShellQuoted(Veska) + ShellWords(options) + " --start-time " + StartTime + " --" +
                    ShellWords(arguments));
}

// The calls of veska.log, the first five characters of each record.
std::vector<std::string> LoggedCalls() {
  std::vector<std::string> calls;
  // No log file counts as no calls, so the tests that expect none hold whether or not a silent run
  // makes one.
  if (!std::filesystem::exists("veska.log")) return calls;
  for (const std::string& line : TextLines(ReadHostFile("veska.log"))) calls.push_back(line.substr(0, CallLength));
  return calls;
}

// Each set gets a ScratchDirectory of its own, so the log read at the end holds that set's calls
// alone.
TEST(ToneSetCalls, EachSetsCallsAreLoggedAsSent) {
  for (const char* set : Sets) {
    SCOPED_TRACE(set);
    ScratchDirectory dir("tone_set_calls");
    MakeRecording(set, "calls.wav", "0");
    const CommandRun run = RunStation({"--tones", set, "--audio", "calls.wav"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(LoggedCalls(), Calls);
  }
}

TEST(ToneSetCalls, EachSetsCallsAreLoggedThroughReceiverNoise) {
  for (const char* set : Sets) {
    SCOPED_TRACE(set);
    ScratchDirectory dir("tone_set_noise");
    MakeRecording(set, "calls.wav", "0.1");
    const CommandRun run = RunStation({"--tones", set, "--audio", "calls.wav"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(LoggedCalls(), Calls);
  }
}

TEST(ToneSetCalls, ACallInOneSetGivesAStationListeningForAnotherNone) {
  // Sets that share no tones: every pair, both ways. (ZVEI-1, ZVEI-2, ZVEI-3, DZVEI and
  // PZVEI share their tones, as do CCIR and EEA.)
  const char* const apart[] = {"zvei1", "ccir", "eia"};
  for (const char* sent : apart) {
    ScratchDirectory dir("tone_set_cross");
    MakeRecording(sent, "calls.wav", "0");
    for (const char* heard : apart) {
      // One side is made a std::string so that the names' text is compared, not their pointers.
      // Three sets leave six pairs, two for each recording.
      if (std::string(sent) == heard) continue;
      SCOPED_TRACE(std::string(sent) + " heard as " + heard);
      // The directory is shared by the stations that hear one recording, so a call logged by the
      // one before would count against this one. Removing a file that isn't there is no error.
      std::filesystem::remove("veska.log");
      const CommandRun run = RunStation({"--tones", heard, "--audio", "calls.wav"});
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_TRUE(LoggedCalls().empty());
    }
  }
}

TEST(ToneSetCalls, ACcirCallOnZvei1sRowsIsNoCallForItsLength) {
  // CCIR's 3, 0 and 8 (1275, 1981 and 1747 Hz) lie on ZVEI-1's '3', '8' and 'U': what
  // tells the call apart is its 100 ms tones, against ZVEI-1's 70 ms.
  ScratchDirectory dir("tone_set_lengths");
  MakeRecording("ccir", "ccir.wav", "0.1", {"+0.5", "30803", "+1.2", "03630", "+1.0"});
  // Hearing no call is still a successful run: the exit code is 0 and only the log tells the
  // difference.
  EXPECT_EQ(RunStation({"--audio", "ccir.wav"}).exitCode, 0);
  EXPECT_TRUE(LoggedCalls().empty());
  std::filesystem::remove("veska.log");
  EXPECT_EQ(RunStation({"--tones", "ccir", "--audio", "ccir.wav"}).exitCode, 0);
  EXPECT_EQ(LoggedCalls(), (std::vector<std::string>{"30803", "03630"}));
  // The same tones for 70 ms each are ZVEI-1's calls 38U83 and 83538.
  std::filesystem::remove("veska.log");
  // Each item here is a frequency in Hz and a length in seconds. 1540 Hz, CCIR's '6', lies 10 Hz
  // from ZVEI-1's '5', so the tones of 03630 come as 83538.
  MakeRecording("zvei1", "zvei1.wav", "0.1",
                {"+0.5", "1275@0.07", "1981@0.07", "1747@0.07", "1981@0.07", "1275@0.07", "+1.2", "1981@0.07",
                 "1275@0.07", "1540@0.07", "1275@0.07", "1981@0.07", "+1.0"});
  EXPECT_EQ(RunStation({"--audio", "zvei1.wav"}).exitCode, 0);
  EXPECT_EQ(LoggedCalls(), (std::vector<std::string>{"38U83", "83538"}));
}

// The second half gives the first its meaning: a station that heard nothing at all would also log
// no call from the CCIR recording.
TEST(ToneSetCalls, WithoutTonesTheStationListensForZvei1) {
  ScratchDirectory dir("tone_set_default");
  MakeRecording("ccir", "ccir.wav", "0");
  MakeRecording("zvei1", "zvei1.wav", "0");
  EXPECT_EQ(RunStation({"--audio", "ccir.wav"}).exitCode, 0);
  EXPECT_TRUE(LoggedCalls().empty());
  EXPECT_EQ(RunStation({"--audio", "zvei1.wav"}).exitCode, 0);
  EXPECT_EQ(LoggedCalls(), Calls);
}

TEST(ToneSetCalls, Zvei1ByNameIsTheStationAsWithoutTheOptionWithEitherConverter) {
  ScratchDirectory dir("tone_set_zvei1");
  MakeRecording("zvei1", "calls.wav", "0");
  for (const char* converter : {"filter", "hamcomm"}) {
    SCOPED_TRACE(converter);
    std::filesystem::remove("veska.log");
    EXPECT_EQ(RunStation({"--converter", converter, "--audio", "calls.wav", "--trace", "bare.txt"}).exitCode, 0);
    // Read before the file is removed, so that the named run starts without a log and each text
    // holds one run only.
    const std::string bare = ReadHostFile("veska.log");
    std::filesystem::remove("veska.log");
    EXPECT_EQ(RunStation({"--converter", converter, "--tones", "zvei1", "--audio", "calls.wav", "--trace", "named.txt"})
                  .exitCode,
              0);
    EXPECT_EQ(ReadHostFile("veska.log"), bare);
    EXPECT_EQ(ReadHostFile("named.txt"), ReadHostFile("bare.txt"));
  }
}

TEST(ToneSetCalls, WhatTheSetsCannotDoIsRefusedWithExitCodeTwoBeforeAnythingIsKeyed) {
  ScratchDirectory dir("tone_set_refused");
  MakeRecording("ccir", "calls.wav", "0");
  struct Case {
    std::vector<std::string> options, arguments;
    const char* named;
  };
  // The last field is text that the error message must contain. The second case gives the options
  // in the other order and without audio; the last shows that a set's name is matched with its
  // case.
  const Case cases[] = {
      {{"--tones", "ccir", "--converter", "hamcomm", "--audio", "calls.wav"}, {Port}, "--converter filter"},
      {{"--converter", "hamcomm", "--tones", "eia"}, {Port}, "--converter filter"},
      {{"--tones", "ccir", "--tx-audio", "tx.wav", "--trace", "trace.txt"}, {Port, "12345"}, "send"},
      {{"--tones", "ccir", "--tx-audio", "tx.wav", "--trace", "trace.txt"}, {"/P5", Port, "/D", "12345"}, "send"},
      {{"--tones", "ccir2", "--audio", "calls.wav"}, {Port}, "--tones"},
      {{"--tones", "CCIR", "--audio", "calls.wav"}, {Port}, "--tones"},
  };
  for (const Case& c : cases) {
    // Every case needs at least four options, as the label takes the second and the fourth: "ccir
    // hamcomm" for the first.
    SCOPED_TRACE(c.options[1] + " " + c.options[3]);
    const CommandRun run = RunStation(c.options, c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    // Searching backwards from position 0 can match only at the start, so the message must begin
    // with this prefix.
    EXPECT_EQ(run.err.rfind("veska: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    // The cases share one directory, so a file left by one of them would fail those after it too.
    EXPECT_FALSE(std::filesystem::exists("tx.wav"));
    EXPECT_FALSE(std::filesystem::exists("trace.txt"));
    EXPECT_FALSE(std::filesystem::exists("veska.log"));
  }
}

TEST(ToneSetCalls, Zvei1SendsAsWithoutTheOption) {
  ScratchDirectory dir("tone_set_send");
  EXPECT_EQ(RunStation({"--tx-audio", "bare.wav"}, {Port, "12345"}).exitCode, 0);
  EXPECT_EQ(RunStation({"--tones", "zvei1", "--tx-audio", "named.wav"}, {Port, "12345"}).exitCode, 0);
  EXPECT_EQ(ReadHostFile("named.wav"), ReadHostFile("bare.wav"));
  // Two files with no sound in them would also be equal; a plain WAV header is only 44 bytes, so
  // this size shows that samples were written.
  EXPECT_GT(ReadHostFile("bare.wav").size(), 1000u);
}

}  // namespace
