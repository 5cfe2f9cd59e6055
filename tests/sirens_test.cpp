// Sirens end to end: the built program on recordings of a call followed by its siren tones,
// the events read by a real JSON parser, the line on standard error, --on-siren's
// variables, --sirens tables good and bad.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "tests/support/shell.h"
#include "tests/support/veska_binary.h"

namespace {

using namespace testing_support;

const std::string Summarise = "python3 " + ShellQuoted(std::string(VESKA_SOURCE_DIR) + "/tests/support/events_summary.py");
const std::string SirenSample = Samples + "siren.flac";

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> parts;
  std::istringstream in(line);
  for (std::string part; std::getline(in, part, '\t');) parts.push_back(part);
  return parts;
}

// Every event's summary fields; a line that is not a whole, valid event fails the test.
std::vector<std::vector<std::string>> ReadEvents(const std::string& path) {
  CommandRun run = RunCommand(Summarise + " " + ShellQuoted(path));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::vector<std::string>> events;
  for (const std::string& line : TextLines(run.out)) events.push_back(Fields(line));
  return events;
}

std::vector<std::vector<std::string>> OfKinds(const std::vector<std::vector<std::string>>& events, const std::string& a,
                                              const std::string& b) {
  std::vector<std::vector<std::string>> out;
  for (const auto& e : events)
    if (e[0] == a || e[0] == b) out.push_back(e);
  return out;
}

double SecondsIntoTheMinute(const std::string& iso) { return std::stod(iso.substr(17)); }

class Sirens : public ::testing::Test {
 protected:
  CommandRun Receive(const std::string& recording, const std::string& options) {
    return RunCommand(Veska + " --audio " + ShellQuoted(recording) + " --start-time " + StartTime + " " + options +
                      " '$3f8,4'");
  }
  ScratchDirectory dir_{"veska-sirens"};
};

TEST_F(Sirens, TheSamplesFeueralarmFollowsItsCallInTheEventsAndOnStandardError) {
  WriteHostFile("veska.cfg", ReadHostFile(Samples + "veska.cfg"));
  const CommandRun run = Receive(SirenSample, "--events events.jsonl");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto events = ReadEvents("events.jsonl");
  const auto calls = OfKinds(events, "call", "call");
  const auto sirens = OfKinds(events, "siren", "siren_end");
  ASSERT_EQ(calls.size(), 2u) << "the call and its repeat, held back";
  ASSERT_EQ(sirens.size(), 2u);
  EXPECT_EQ(sirens[0], (std::vector<std::string>{"siren", sirens[0][1], "\"12345\"", "\"Feueralarm\"", "[675,1240]", "null"}));
  EXPECT_EQ(sirens[1], (std::vector<std::string>{"siren_end", sirens[1][1], "\"12345\"", "\"Feueralarm\"", "[675,1240]", "5.0"}));
  // The tones begin 1.9 s into the recording, after the repeat: answered 2 s later, in
  // time order with the calls.
  EXPECT_NEAR(SecondsIntoTheMinute(sirens[0][1]), 1.9 + 2.0, 0.5);
  EXPECT_GT(sirens[0][1], calls[1][1]);
  EXPECT_NEAR(SecondsIntoTheMinute(sirens[1][1]), 1.9 + 5.0, 0.5);
  EXPECT_EQ(events.back()[0], "siren_end");
  const std::vector<std::string> errors = TextLines(run.err);
  ASSERT_EQ(errors.size(), 1u) << run.err;
  EXPECT_EQ(errors[0], "veska: siren Feueralarm (675+1240 Hz) at " + sirens[0][1] + ", after the call 12345");
}

TEST_F(Sirens, OnSirenRunsOnceAtTheAnswerWithTheCallTheNameAndTheTones) {
  const CommandRun run = Receive(SirenSample, "--on-siren " + ShellQuoted("printf '%s|%s|%s|%s\\n' \"$VESKA_CALL\" "
                                                                            "\"$VESKA_SIREN\" \"$VESKA_TONES\" \"$VESKA_TIME\" >> sirens.txt"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = TextLines(ReadHostFile("sirens.txt"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 40), "12345|Feueralarm|675+1240|2024-03-04T09:");
}

TEST_F(Sirens, ADoubleToneWithoutACallBeforeItIsToldWithoutOne) {
  ASSERT_EQ(Shell(MakeCalls() + " tones.wav 22050 0.02 +0.5 825+1860@4 +0.5"), 0);
  const CommandRun run = Receive("tones.wav", "--events events.jsonl --on-siren 'echo \"[$VESKA_CALL]\" >> call.txt'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto sirens = OfKinds(ReadEvents("events.jsonl"), "siren", "siren_end");
  ASSERT_EQ(sirens.size(), 2u);
  EXPECT_EQ(sirens[0][2], "null");
  EXPECT_EQ(sirens[0][3], "\"Entwarnung\"");
  EXPECT_EQ(sirens[1][2], "null");
  EXPECT_EQ(sirens[1][5], "4.0");
  EXPECT_NE(run.err.find("veska: siren Entwarnung (825+1860 Hz) at 2024-03-04T09:07:02."), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(", without a call before it\n"), std::string::npos) << run.err;
  EXPECT_EQ(ReadHostFile("call.txt"), "[]\n");
}

TEST_F(Sirens, ACallLongBeforeTheTonesIsNotTheirs) {
  // The evaluator listens 6 s after a call for the tones to begin.
  ASSERT_EQ(Shell(MakeCalls() + " tones.wav 8000 0.02 +0.6 12345 +7 675+1240@3 +0.5"), 0);
  const CommandRun run = Receive("tones.wav", "--events events.jsonl");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto sirens = OfKinds(ReadEvents("events.jsonl"), "siren", "siren_end");
  ASSERT_EQ(sirens.size(), 2u);
  EXPECT_EQ(sirens[0][2], "null");
}

TEST_F(Sirens, ATableOfTheUsersNamesTheTonesAndAnEmptyOneListensForNone) {
  WriteHostFile("kreis.txt", "# Kreis Nord\n675+1240 Großalarm  # the fire brigade\n2600 Wecken\n");
  CommandRun run = Receive(SirenSample, "--sirens kreis.txt --events events.jsonl");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto sirens = OfKinds(ReadEvents("events.jsonl"), "siren", "siren_end");
  ASSERT_EQ(sirens.size(), 2u);
  EXPECT_EQ(sirens[0][3], "\"Gro\\u00dfalarm\"");
  EXPECT_NE(run.err.find("veska: siren Großalarm (675+1240 Hz)"), std::string::npos) << run.err;

  WriteHostFile("none.txt", "# no sirens here\n");
  run = Receive(SirenSample, "--sirens none.txt --events none.jsonl");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(OfKinds(ReadEvents("none.jsonl"), "siren", "siren_end").empty());
  EXPECT_EQ(run.err, "");
}

TEST_F(Sirens, ABadTableIsRefusedAtStartWithItsLineNumber) {
  WriteHostFile("bad.txt", "675+1240 Feueralarm\n\n675+1250 Falsch\n");
  CommandRun run = Receive(SirenSample, "--sirens bad.txt --events events.jsonl");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "veska: --sirens bad.txt: line 3: 1250 Hz is no siren tone (675, 825, 1010, 1240, 1860, 2280 or 2600)\n");
  EXPECT_EQ(run.out, "") << "refused before the program starts";
  run = Receive(SirenSample, "--sirens missing.txt");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "veska: --sirens missing.txt: No such file or directory\n");
}

TEST_F(Sirens, TheCallsSampleHasNoSiren) {
  WriteHostFile("veska.cfg", ReadHostFile(Samples + "veska.cfg"));
  const CommandRun run = Receive(Samples + "calls.flac", "--events events.jsonl --on-siren 'echo ran >> ran.txt'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(OfKinds(ReadEvents("events.jsonl"), "siren", "siren_end").empty());
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(std::filesystem::exists("ran.txt"));
}

}  // namespace
