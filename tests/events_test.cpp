// The events file end to end: the built program on recordings, its lines read by a real
// JSON parser (Python's) as a program that follows the station would read them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pc/station/machine_api.h"
#include "tests/support/child_process.h"
#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "tests/support/shell.h"
#include "tests/support/veska_binary.h"

namespace {

using namespace testing_support;

const std::string Summarise = "python3 " + ShellQuoted(std::string(VESKA_SOURCE_DIR) + "/tests/support/events_summary.py");

// One event as the parser read it: its kind, time and the rest of its summary's fields.
struct Event {
  std::string kind, time;
  std::vector<std::string> fields;
};

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(line);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// The events of a file; a line that is not a whole, valid event fails the test.
std::vector<Event> ReadEvents(const std::string& path) {
  CommandRun run = RunCommand(Summarise + " " + ShellQuoted(path));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<Event> events;
  for (const std::string& line : TextLines(run.out)) {
    std::vector<std::string> parts = Split(line, '\t');
    if (parts.size() < 2) {
      ADD_FAILURE() << line;
      continue;
    }
    events.push_back({parts[0], parts[1], {parts.begin() + 2, parts.end()}});
  }
  return events;
}

std::vector<Event> OfKind(const std::vector<Event>& events, const std::string& kind) {
  std::vector<Event> out;
  std::copy_if(events.begin(), events.end(), std::back_inserter(out), [&](const Event& e) { return e.kind == kind; });
  return out;
}

// A call's fields after its time, as the summary writes them.
std::vector<std::string> CallFields(const std::string& call, const std::string& comment, const std::string& reactions,
                                    bool heldBack) {
  return {"\"" + call + "\"", comment, reactions, heldBack ? "true" : "false"};
}

// Milliseconds since the start time of an ISO time within the start's hour.
double MillisecondsIntoTheHour(const std::string& iso) {
  return std::stod(iso.substr(14, 2)) * 60000 + std::stod(iso.substr(17)) * 1000;
}

class Events : public ::testing::Test {
 protected:
  // Receives `recording` with the machine options `options`; the program's exit code.
  int Receive(const std::string& recording, const std::string& options) {
    return Shell(Veska + " --audio " + ShellQuoted(recording) + " --start-time " + StartTime + " " + options +
                 " '$3f8,4' > console.txt 2> errors.txt");
  }
  void MakeRecording(const std::string& items) {
    ASSERT_EQ(Shell(MakeCalls() + " calls.wav 22050 0 " + items), 0);
  }
  ScratchDirectory dir_{"veska-events"};
};

TEST_F(Events, TheSampleGivesEveryCallWithCommentReactionsAndTheLogsTime) {
  WriteHostFile("veska.cfg", ReadHostFile(Samples + "veska.cfg"));
  ASSERT_EQ(Receive(Samples + "calls.flac", "--events events.jsonl"), 0) << ReadHostFile("errors.txt");
  const std::vector<Event> events = ReadEvents("events.jsonl");
  const std::vector<std::vector<std::string>> expected = {
      CallFields("12345", "\"Fire brigade, full alarm\"", "[\"BELL\"]", false),
      CallFields("23456", "\"Gate opened\"", "[\"LPT5\",\"PTT\"]", false),
      CallFields("11111", "\"Test call, acknowledged\"", "[\"ACK\"]", false),
      CallFields("40320", "\"Relayed to the fire brigade\"", "[\"CALL 12345\"]", false),
      CallFields("40320", "null", "[]", true),
      CallFields("77777", "\"\"", "[]", false),
  };
  ASSERT_EQ(events.size(), expected.size()) << "without --events-verbose only the calls";
  // The log's lines, "12345 - Mo,04.03.24 09:07 -> ...", give each logged call's minute.
  const std::vector<std::string> log = TextLines(ReadHostFile("veska.log"));
  ASSERT_EQ(log.size(), expected.size() - SampleHeldBackCalls);
  for (size_t i = 0, logged = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, "call");
    EXPECT_EQ(events[i].fields, expected[i]) << i;
    if (i > 0) {
      EXPECT_GT(events[i].time, events[i - 1].time);
    }
    if (events[i].fields[3] == "true") continue;  // held back: not logged
    const std::string& l = log[logged++];
    EXPECT_EQ(l.substr(0, 5), events[i].fields[0].substr(1, 5));
    const std::string minute = "20" + l.substr(17, 2) + "-" + l.substr(14, 2) + "-" + l.substr(11, 2) + "T" + l.substr(20, 5);
    EXPECT_EQ(events[i].time.substr(0, 16), minute) << l;
  }
}

// The trace's RTS, SPEAKER and LPT lines as the events would give them: of the data
// lines, which the trace shows at every write, only the changes from 0 at power-on.
std::vector<Event> TraceOutputs(const std::string& trace) {
  std::vector<Event> out;
  unsigned long lines = 0;
  for (const std::string& line : TextLines(trace)) {
    std::vector<std::string> words = Split(line, ' ');
    if (words.size() < 3) continue;
    const std::string& what = words[1];
    if (what == "RTS") out.push_back({"rts", words[0], {words[2] == "on" ? "true" : "false"}});
    else if (what == "SPEAKER" && words[2] == "on") out.push_back({"speaker", words[0], {"true", words[3]}});
    else if (what == "SPEAKER") out.push_back({"speaker", words[0], {"false"}});
    else if (what == "LPT" && std::stoul(words[2], nullptr, 16) != lines) {
      lines = std::stoul(words[2], nullptr, 16);
      out.push_back({"lpt", words[0], {std::to_string(lines)}});
    }
  }
  return out;
}

TEST_F(Events, VerboseEventsMatchTheTracesOutputLinesOneForOneInTimeOrderWithTheCalls) {
  WriteHostFile("veska.cfg", ReadHostFile(Samples + "veska.cfg"));
  WriteHostFile("events.jsonl", "{\"event\":\"lpt\",\"time\":\"2024-03-04T08:00:00.000\",\"value\":1}\n");
  ASSERT_EQ(Receive(Samples + "calls.flac", "--events events.jsonl --events-verbose --trace trace.txt"), 0)
      << ReadHostFile("errors.txt");
  std::vector<Event> events = ReadEvents("events.jsonl");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().time, "2024-03-04T08:00:00.000") << "the file's earlier line is kept";
  events.erase(events.begin());
  EXPECT_EQ(OfKind(events, "call").size(), 6u);
  for (size_t i = 1; i < events.size(); ++i) EXPECT_GE(events[i].time, events[i - 1].time) << i;

  std::vector<Event> outputs = events;
  outputs.erase(std::remove_if(outputs.begin(), outputs.end(), [](const Event& e) { return e.kind == "call"; }),
                outputs.end());
  const std::vector<Event> traced = TraceOutputs(ReadHostFile("trace.txt"));
  ASSERT_EQ(outputs.size(), traced.size());
  ASSERT_FALSE(OfKind(traced, "rts").empty());
  ASSERT_FALSE(OfKind(traced, "speaker").empty());
  ASSERT_FALSE(OfKind(traced, "lpt").empty());
  for (size_t i = 0; i < outputs.size(); ++i) {
    EXPECT_EQ(outputs[i].kind, traced[i].kind) << i;
    EXPECT_EQ(outputs[i].fields, traced[i].fields) << i << " at " << traced[i].time;
    // The trace rounds to the microsecond, the events cut to the millisecond.
    EXPECT_NEAR(MillisecondsIntoTheHour(outputs[i].time), 7 * 60000 + std::stod(traced[i].time), 1.0) << i;
  }
}

TEST_F(Events, ACommentWithQuotesBackslashesControlsAndUmlautsIsValidJsonInUtf8) {
  // Tab, 01h and 1Bh; ä ö ü ß in code page 437.
  WriteHostFile("veska.cfg", "12345 BELL say \"hi\" C:\\DOS\\\ttab\x01one\x1b" "esc \x84\x94\x81\xe1 end\r\n");
  MakeRecording("+0.3 12345 +1");
  ASSERT_EQ(Receive("calls.wav", "--events events.jsonl"), 0) << ReadHostFile("errors.txt");
  const std::vector<Event> events = ReadEvents("events.jsonl");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].fields,
            CallFields("12345", R"("say \"hi\" C:\\DOS\\\ttab\u0001one\u001besc \u00e4\u00f6\u00fc\u00df end")", "[\"BELL\"]",
                       false));
  const std::string raw = ReadHostFile("events.jsonl");
  EXPECT_NE(raw.find("\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f"), std::string::npos) << "the umlauts in UTF-8";
  EXPECT_EQ(std::count_if(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }), 1)
      << "no control but the line's end";
}

TEST_F(Events, ACallRepeatedWithinTheLockIsHeldBack) {
  WriteHostFile("veska.cfg", "12345 BELL Fire brigade\r\n");
  MakeRecording("+0.3 12345 +0.5 12345 +1");
  ASSERT_EQ(Receive("calls.wav", "--events events.jsonl"), 0) << ReadHostFile("errors.txt");
  const std::vector<Event> events = ReadEvents("events.jsonl");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].fields, CallFields("12345", "\"Fire brigade\"", "[\"BELL\"]", false));
  EXPECT_EQ(events[1].fields, CallFields("12345", "null", "[]", true));
  EXPECT_GT(events[1].time, events[0].time);
}

// The reader takes what the pipe holds, up to more than a pipe can hold, at each read: a
// line written in pieces would sooner or later end a read in its middle.
TEST_F(Events, AFifoWithAReaderGetsWholeLines) {
  WriteHostFile("veska.cfg", ReadHostFile(Samples + "veska.cfg"));
  ASSERT_EQ(Receive(Samples + "calls.flac", "--events file.jsonl --events-verbose"), 0) << ReadHostFile("errors.txt");
  std::filesystem::remove("veska.log");  // the second run appends to no log either, in the same time
  ASSERT_EQ(mkfifo("events.fifo", 0644), 0);
  WriteHostFile("reader.py",
                "import os, sys\n"
                "fd = os.open('events.fifo', os.O_RDONLY)\n"
                "whole, torn = b'', 0\n"
                "while True:\n"
                "    chunk = os.read(fd, 1 << 20)\n"
                "    if not chunk: break\n"
                "    torn += not chunk.endswith(b'\\n')\n"
                "    whole += chunk\n"
                "open('fifo.jsonl', 'wb').write(whole)\n"
                "sys.exit(1 if torn else 0)\n");
  const std::string command = "timeout 60 python3 reader.py & " + Veska + " --audio " + ShellQuoted(Samples + "calls.flac") +
                              " --start-time " + StartTime +
                              " --events events.fifo --events-verbose '$3f8,4' > console.txt 2> errors.txt; code=$?; "
                              "wait $! || code=9; exit $code";
  EXPECT_EQ(Shell("bash -c " + ShellQuoted(command)), 0) << ReadHostFile("errors.txt");
  const std::string file = ReadHostFile("file.jsonl");
  EXPECT_GT(file.size(), 4096u) << "more than one pipe buffer's worth";
  EXPECT_TRUE(ReadHostFile("fifo.jsonl") == file) << "the FIFO's reader got other lines than the file";
}

// A break while a line waits for a slow reader is taken once the line is out, as for the
// trace: the reader gets every line up to the stop whole, and the run ends as by a key.
TEST_F(Events, ABreakWhileALineWaitsForItsReaderKeepsEveryLineWhole) {
  WriteHostFile("veska.cfg", "12345 BELL PTT LPT5 Alarm\r\n");
  MakeRecording("+0.3 12345 +6 12345 +6 12345 +1");
  const std::vector<std::string> common = {"--audio", "calls.wav", "--start-time", StartTime, "--events-verbose"};
  int in = open("/dev/null", O_RDONLY), out = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words = common;
  words.insert(words.end(), {"--events", "whole.jsonl", "$3f8,4"});
  {
    ChildProcess child(Veska, words, in, out, "errors.txt");
    ASSERT_EQ(child.Wait([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }), 0)
        << ReadHostFile("errors.txt");
  }
  const std::string whole = ReadHostFile("whole.jsonl");
  // Three calls' alarms are more than twice what the pipe below holds.
  ASSERT_GT(whole.size(), 8192u);

  std::filesystem::remove("veska.log");
  ASSERT_EQ(mkfifo("events.fifo", 0644), 0);
  int reader = open("events.fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  words = common;
  words.insert(words.end(), {"--events", "events.fifo", "$3f8,4"});
  ChildProcess child(Veska, words, in, out, "errors.txt");
  close(in);
  close(out);
  // The lines fill the pipe that nobody reads yet, until a write waits for room.
  ASSERT_TRUE(child.AwaitSleepingIn(SYS_write, "events.fifo")) << ReadHostFile("errors.txt");
  child.Signal(SIGINT);
  ASSERT_TRUE(child.AwaitTaken(SIGINT));
  std::string events;
  EXPECT_TRUE(ReadToEnd(reader, events));
  close(reader);
  EXPECT_EQ(child.Wait([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }), 0)
      << ReadHostFile("errors.txt");
  WriteHostFile("events.jsonl", events);
  EXPECT_FALSE(ReadEvents("events.jsonl").empty()) << "every line read is a whole event";
  // Up to the stop the lines are those of the whole run, none lost; then the stop's own.
  const std::vector<std::string> got = TextLines(events), all = TextLines(whole);
  size_t same = 0, sameBytes = 0;
  while (same < got.size() && same < all.size() && got[same] == all[same]) sameBytes += got[same++].size() + 1;
  EXPECT_GE(sameBytes, 4096u) << "the break came while the pipe was full";
  EXPECT_LT(same, all.size()) << "the break ended the run early";
}

TEST_F(Events, AWriteThatFailsStopsTheRunWithAMachineErrorAndOneClearLine) {
  WriteHostFile("veska.cfg", "12345 BELL Fire brigade\r\n");
  MakeRecording("+0.3 12345 +1");
  EXPECT_EQ(Receive("calls.wav", "--events /dev/full"), pc::MachineErrorExit);
  EXPECT_EQ(ReadHostFile("errors.txt"), "veska: writing the events file /dev/full failed: No space left on device\n");
}

// A FIFO's open waits for its reader; a break while it waits ends the start as an open
// that failed, for the events as for the trace.
TEST_F(Events, ABreakWhileTheOpenWaitsForAReaderIsAnOpenThatFailed) {
  ASSERT_EQ(mkfifo("out.fifo", 0644), 0);
  for (const char* option : {"--events", "--trace"}) {
    int in = open("/dev/null", O_RDONLY), out = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ChildProcess child(Veska, {option, "out.fifo", "$3f8,4", "1"}, in, out, "errors.txt");
    close(in);
    close(out);
    ASSERT_TRUE(child.AwaitSleepingIn(SYS_openat)) << option << ": " << ReadHostFile("errors.txt");
    child.Signal(SIGINT);
    EXPECT_EQ(child.Wait([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }), pc::MachineErrorExit)
        << option;
    const std::string errors = ReadHostFile("errors.txt");
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(errors.rfind("veska: cannot write the ", 0), 0u) << errors;
    EXPECT_NE(errors.find("out.fifo"), std::string::npos) << errors;
  }
}

}  // namespace
