// The station's host commands, end to end: what they are told, in which order, that they
// never change what the station does or when, and that the last one still runs after the
// station has stopped.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/await_ready.h"
#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "tests/support/shell.h"
#include "tests/support/veska_binary.h"

namespace {

using testing_support::AwaitReady;
using testing_support::ReadHostFile;
using testing_support::RunCommand;
using testing_support::Samples;
using testing_support::ScratchDirectory;
using testing_support::ShellQuoted;
using testing_support::ShellWords;
using testing_support::StartTime;
using testing_support::TextLines;
using testing_support::Veska;
using testing_support::WriteHostFile;

const std::string SampleRecording = Samples + "calls.flac";

struct StationRun {
  int exitCode;
  std::string console, errors, log, trace;
};

// A recording received in a fresh directory `name` (the commands' current one too) with
// this veska.cfg and these machine options on top.
StationRun Receive(const std::string& name, const std::string& recording, const std::string& configuration,
                   const std::vector<std::string>& options) {
  std::filesystem::create_directory(name);
  WriteHostFile(name + "/veska.cfg", configuration);
  std::vector<std::string> words = {"--audio", recording, "--start-time", StartTime, "--trace", "trace.txt"};
  words.insert(words.end(), options.begin(), options.end());
  testing_support::CommandRun run =
      RunCommand("cd " + ShellQuoted(name) + " && " + ShellQuoted(Veska) + ShellWords(words) + " -- '$3f8,4'");
  return {run.exitCode, run.out, run.err, ReadHostFile(name + "/veska.log"), ReadHostFile(name + "/trace.txt")};
}

StationRun ReceiveSample(const std::string& name, const std::vector<std::string>& options) {
  return Receive(name, SampleRecording, ReadHostFile(Samples + "veska.cfg"), options);
}

void ExpectSameStation(const StationRun& run, const StationRun& plain) {
  EXPECT_EQ(run.exitCode, plain.exitCode);
  EXPECT_EQ(run.console, plain.console);
  EXPECT_EQ(run.log, plain.log);
  EXPECT_EQ(run.trace, plain.trace);
}

// The data-line bytes in decimal at each change a trace shows, from the power-on 0 on.
std::vector<std::string> LptChanges(const std::string& trace) {
  std::vector<std::string> changes;
  unsigned last = 0;
  for (const std::string& line : TextLines(trace)) {
    double ms;
    unsigned value;
    if (std::sscanf(line.c_str(), "%lf LPT %x", &ms, &value) != 2 || value == last) continue;
    last = value;
    changes.push_back(std::to_string(value));
  }
  return changes;
}

// The --on-call command of these tests: one line per call, its variables apart by '|'.
const std::string CallLineCommand =
    "printf '%s|%s|%s|%s\\n' \"$VESKA_CALL\" \"$VESKA_COMMENT\" \"$VESKA_TIME\" \"$VESKA_HELD_BACK\" >> calls.txt";

struct ToldCall {
  std::string call, comment, time, heldBack;
};

std::vector<ToldCall> ToldCalls(const std::string& lines) {
  std::vector<ToldCall> calls;
  const std::regex fields("([^|]*)\\|([^|]*)\\|([^|]*)\\|([^|]*)");
  for (const std::string& line : TextLines(lines)) {
    std::smatch m;
    if (!std::regex_match(line, m, fields)) {
      ADD_FAILURE() << "not a call line: " << line;
      continue;
    }
    calls.push_back({m[1], m[2], m[3], m[4]});
  }
  return calls;
}

// The calls told are the logged ones in their order, each with its record's call, comment
// and minute, the ones the repeat lock held back between them, and the times ascend.
void ExpectTheLoggedCalls(const std::vector<ToldCall>& told, const std::string& log) {
  // "12345 - Mo,04.03.24 09:07 -> Fire brigade"
  const std::regex record("(.{5}) - ..,(\\d\\d)\\.(\\d\\d)\\.(\\d\\d) (\\d\\d:\\d\\d) -> (.*)\r");
  const std::regex isoTime("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}");
  std::vector<std::string> logged, toldAsLogged;
  for (const std::string& line : TextLines(log)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, record)) << line;
    logged.push_back(m.str(1) + " 20" + m.str(4) + "-" + m.str(3) + "-" + m.str(2) + "T" + m.str(5) + " " + m.str(6));
  }
  for (size_t i = 0; i < told.size(); ++i) {
    EXPECT_TRUE(std::regex_match(told[i].time, isoTime)) << told[i].time;
    if (i > 0) {
      EXPECT_LE(told[i - 1].time, told[i].time);
    }
    if (told[i].heldBack == "1") {
      EXPECT_EQ(told[i].comment, "") << told[i].call;
      continue;
    }
    EXPECT_EQ(told[i].heldBack, "0") << told[i].call;
    toldAsLogged.push_back(told[i].call + " " + told[i].time.substr(0, 16) + " " + told[i].comment);
  }
  EXPECT_EQ(toldAsLogged, logged);
}

TEST(HostCommands, SlowCommandsThatPrintAreToldEverythingInOrderAndChangeNothingOfTheStation) {
  ScratchDirectory dir("host-commands");
  const StationRun plain = ReceiveSample("plain", {});
  const std::vector<std::string> changes = LptChanges(plain.trace);
  // The sample's LPT5 call: the pulse's byte, then 0 when it is over.
  ASSERT_EQ(changes, (std::vector<std::string>{"5", "0"}));

  // Slow, so that the last ones are still queued when the station stops, and printing on
  // their standard output, which is not the DOS console's.
  const StationRun run = ReceiveSample(
      "commands", {"--lpt-exec", "sleep 0.2; echo \"$VESKA_LPT\" >> lpt.txt; echo printed for a change",
                   "--on-call", "sleep 0.1; " + CallLineCommand + "; echo printed for a call"});
  ExpectSameStation(run, plain);
  EXPECT_EQ(TextLines(ReadHostFile("commands/lpt.txt")), changes);
  const std::vector<ToldCall> told = ToldCalls(ReadHostFile("commands/calls.txt"));
  ExpectTheLoggedCalls(told, plain.log);
  std::vector<std::string> printed = TextLines(run.errors);
  EXPECT_EQ(std::count(printed.begin(), printed.end(), "printed for a change"), static_cast<long>(changes.size()));
  EXPECT_EQ(std::count(printed.begin(), printed.end(), "printed for a call"), static_cast<long>(told.size()));
  EXPECT_EQ(printed.size(), changes.size() + told.size());
}

TEST(HostCommands, ACommentComesInUtf8WithQuotesBackslashesAndControlsAsTheyStandButNoNul) {
  ScratchDirectory dir("host-commands-comment");
  using namespace std::string_literals;
  const std::string comment = "Alarm \"S\x81" "d\" back\\slash \\\\ \x01\x1b\ttab \x94\x8e\xe1 \x00nul 'end'"s;
  const std::string line = "12345 BELL " + comment + "\r\n";
  const StationRun run = Receive("station", SampleRecording, line,
                                 {"--on-call", "printf %s \"$VESKA_COMMENT\" > \"comment-$VESKA_CALL.bin\"; " + CallLineCommand});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  // The station logs the comment's bytes as the line has them, NUL and all.
  const std::string logged = run.log.substr(0, run.log.find("\r\n"));
  const std::string loggedComment = logged.substr(logged.find(" -> ") + 4);
  ASSERT_EQ(loggedComment, comment);
  // Code page 437 as an independent codec reads it, without the NUL.
  WriteHostFile("comment.cp437", loggedComment);
  testing_support::CommandRun utf8 = RunCommand(
      "python3 -c \"import sys; sys.stdout.buffer.write(open('comment.cp437', 'rb').read().decode('cp437')"
      ".replace(chr(0), '').encode('utf-8'))\"");
  ASSERT_EQ(utf8.exitCode, 0) << utf8.err;
  EXPECT_EQ(ReadHostFile("station/comment-12345.bin"), utf8.out);
  EXPECT_EQ(utf8.out, "Alarm \"S\u00fc" "d\" back\\slash \\\\ \x01\x1b\ttab \u00f6\u00c4\u00df nul 'end'");
}

TEST(HostCommands, ACallTheRepeatLockHeldBackIsToldSoWithoutItsComment) {
  ScratchDirectory dir("host-commands-held-back");
  const std::string recording = "repeated.wav";
  ASSERT_EQ(testing_support::Shell("SOX_OPTS=-D " + testing_support::MakeCalls() + " " + recording +
                                   " 22050 0 +0.3 12345 +0.5 12345 +1"),
            0);
  const StationRun run = Receive("station", std::filesystem::absolute(recording), "12345 BELL Fire brigade\r\n",
                                 {"--on-call", CallLineCommand});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const std::vector<ToldCall> told = ToldCalls(ReadHostFile("station/calls.txt"));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1].call, "12345");
  EXPECT_EQ(told[1].heldBack, "1");
  ExpectTheLoggedCalls(told, run.log);
}

TEST(HostCommands, AFailingCommandIsToldOnStandardErrorEachTimeAndTheStationGoesOn) {
  struct Case {
    const char* option;
    const char* command;
    const char* told;
  };
  const Case cases[] = {
      {"--lpt-exec", "exit 3", "veska: --lpt-exec command exited with 3"},
      {"--on-call", "kill -TERM $$", "veska: --on-call command was ended by signal 15 (TERM)"},
      {"--on-call", "exec /nonexistent/relay", ""},  // the shell says why on standard error
  };
  ScratchDirectory dir("host-commands-failing");
  const StationRun plain = ReceiveSample("plain", {});
  size_t changes = LptChanges(plain.trace).size(), calls = TextLines(plain.log).size() + testing_support::SampleHeldBackCalls;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string name = std::string("failing") + std::to_string(&c - cases);
    const StationRun run = ReceiveSample(name, {c.option, c.command});
    ExpectSameStation(run, plain);
    const size_t runs = std::string(c.option) == "--lpt-exec" ? changes : calls;
    std::vector<std::string> lines = TextLines(run.errors);
    if (*c.told) {
      EXPECT_EQ(lines, std::vector<std::string>(runs, c.told));
    } else {
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "veska: --on-call command exited with 127"),
                static_cast<long>(runs))
          << run.errors;
    }
  }
}

TEST(HostCommands, ABreakWhileTheStationWaitsForItsCommandsEndsTheWaitAndTheRunAsBefore) {
  ScratchDirectory dir("host-commands-break");
  const StationRun plain = ReceiveSample("plain", {});
  const size_t calls = TextLines(plain.log).size() + testing_support::SampleHeldBackCalls;
  ASSERT_GE(calls, 3u);
  WriteHostFile("veska.cfg", ReadHostFile(Samples + "veska.cfg"));
  int in = open("/dev/null", O_RDONLY), out = open("console.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The first call's command outlasts the run by far; the output of its sleep is not the test's.
  testing_support::ChildProcess child(
      Veska,
      {"--audio", SampleRecording, "--start-time", StartTime, "--trace", "trace.txt", "--on-call",
       "echo \"$VESKA_CALL\" >> told.txt; exec sleep 5 >/dev/null 2>&1", "--", "$3f8,4"},
      in, out, "errors.txt");
  close(in);
  close(out);
  // The trace is whole once the program is over and the station waits for its commands.
  ASSERT_TRUE(AwaitReady([&] {
    return std::filesystem::exists("told.txt") && ReadHostFile("trace.txt").size() == plain.trace.size();
  }));
  child.Signal(SIGINT);
  EXPECT_EQ(child.Wait([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }), plain.exitCode);
  EXPECT_EQ(ReadHostFile("console.bin"), plain.console);
  EXPECT_EQ(ReadHostFile("veska.log"), plain.log);
  EXPECT_EQ(ReadHostFile("errors.txt"),
            "veska: a break: " + std::to_string(calls - 1) + " queued --on-call commands not run\n");
  // The later calls' commands were not run after the break.
  EXPECT_EQ(TextLines(ReadHostFile("told.txt")).size(), 1u);
}

}  // namespace
