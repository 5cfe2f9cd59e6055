// The built program as a host process: closed standard streams, broken pipes, file-size
// limits, signals, blocked files and loops that never end. Whatever happens, it ends by
// itself, with the exit code it promises, the PC left safe and the terminal as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pc/station/machine_api.h"
#include "platform/platform.h"
#include "tests/support/child_process.h"
#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "tests/support/power_on_vectors.h"
#include "tests/support/shell.h"
#include "tests/support/veska_binary.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr int RawRate = 22050;
constexpr int InvalidHandleExit = 6;
constexpr int DiskWriteErrorExit = 101;
constexpr char AllReactions[] = "12345 BELL PTT LPT5 Alarm\r\n";

// ---- What the trace of a run must show -------------------------------------------------

// Each vector hooked once and given back, then the transmitter, speaker and data lines at rest.
void ExpectLeftSafe(const std::string& tracePath) {
  static const std::map<std::string, std::string> original = PowerOnVectors();
  std::map<std::string, std::vector<std::string>> vectors;
  std::map<std::string, std::string> last;
  std::istringstream in(ReadHostFile(tracePath));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string ms, event, a, b;
    words >> ms >> event >> a >> b;
    if (event == "VECTOR") vectors[a].push_back(b);
    else last[event] = a;
  }
  for (const auto& [vector, address] : original) {
    ASSERT_EQ(vectors[vector].size(), 2u) << "vector " << vector << " set once and given back once";
    EXPECT_EQ(vectors[vector].back(), address) << "vector " << vector << " given back";
  }
  if (last.count("RTS")) {
    EXPECT_EQ(last["RTS"], "off") << "transmitter released";
  }
  if (last.count("SPEAKER")) {
    EXPECT_EQ(last["SPEAKER"], "off") << "speaker silent";
  }
  ASSERT_TRUE(last.count("LPT"));
  EXPECT_EQ(last["LPT"], "00") << "data lines at 0";
}

void MakeRecording(const std::string& path, const std::string& items) {
  ASSERT_EQ(Shell(MakeCalls() + " " + path + " " + std::to_string(RawRate) + " 0 " + items), 0);
}

// ---- A child with its standard streams chosen by the test ---------------------------------

// veska with stdin and stdout the given descriptors (-1: closed), standard error in errors.txt.
class Child {
 public:
  Child(const std::vector<std::string>& words, int in, int out) : process_(Veska, words, in, out, "errors.txt") {}
  void Signal(int signal) { process_.Signal(signal); }
  std::optional<int> Wait() {
    return process_.Wait([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
  }

 private:
  ChildProcess process_;
};

class HostProcess : public ::testing::Test {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
  ScratchDirectory dir_{"veska-host"};
};

// ---- Closed standard streams ---------------------------------------------------------------

TEST_F(HostProcess, AClosedConsoleIsABadHandleAndNoFileTakesItsPlace) {
  int in = open("/dev/null", O_RDONLY);
  Child child({"--trace", "trace.txt", "--start-time", StartTime, "$3f8,4", "12345"}, in, -1);
  close(in);
  EXPECT_EQ(child.Wait(), InvalidHandleExit) << ReadHostFile("errors.txt");
  EXPECT_EQ(ReadHostFile("trace.txt").find("Veska"), std::string::npos) << "the banner went into the trace";
}

// ---- Broken pipes and file-size limits -------------------------------------------------------

TEST_F(HostProcess, ABrokenConsolePipeStopsWithDiskWriteErrorAndThePcSafe) {
  WriteHostFile("veska.cfg", AllReactions);
  MakeRecording("tone.raw", "+0.2 1 +0.3");
  MakeRecording("call.raw", "+0.5 12345 +0.3 1 +0.2");
  int audio[2], console[2];
  ASSERT_EQ(pipe(audio), 0);
  ASSERT_EQ(pipe(console), 0);
  std::string rate = std::to_string(RawRate);
  Child child({"--audio", "-", "--rate", rate, "--trace", "trace.txt", "--start-time", StartTime, "$3f8,4"},
              audio[0], console[1]);
  close(audio[0]);
  close(console[1]);
  std::string tone = ReadHostFile("tone.raw"), call = ReadHostFile("call.raw");
  ASSERT_EQ(write(audio[1], tone.data(), tone.size()), static_cast<ssize_t>(tone.size()));
  std::string seen;
  ASSERT_TRUE(ReadUntil(console[0], "Taste", seen)) << seen;
  close(console[0]);  // nobody reads the console any more
  // The program may stop on the broken console before it has read all of the call.
  ssize_t written = write(audio[1], call.data(), call.size());
  ASSERT_TRUE(written > 0 || errno == EPIPE) << std::strerror(errno);
  EXPECT_EQ(child.Wait(), DiskWriteErrorExit) << ReadHostFile("errors.txt");
  close(audio[1]);
  ExpectLeftSafe("trace.txt");
}

TEST_F(HostProcess, AFileSizeLimitOnTheConsoleStopsWithDiskWriteErrorAndThePcSafe) {
  WriteHostFile("veska.cfg", AllReactions);
  MakeRecording("calls.wav", "+0.5 12345 +0.5 23456 +0.5 12345 +1");
  ASSERT_EQ(mkfifo("trace.fifo", 0644), 0);
  // The trace goes through a pipe, which no file-size limit touches; the console is a file.
  std::string command = "timeout 60 cat trace.fifo > trace.txt & (ulimit -f 1; exec " + ShellQuoted(Veska) +
                        " --audio calls.wav --trace trace.fifo --start-time " + StartTime +
                        " '$3f8,4' > console.txt 2> errors.txt); code=$?; wait; exit $code";
  EXPECT_EQ(Shell("bash -c " + ShellQuoted(command)), DiskWriteErrorExit) << ReadHostFile("errors.txt");
  EXPECT_LE(fs::file_size("console.txt"), 1024u);
  ExpectLeftSafe("trace.txt");
}

TEST_F(HostProcess, TheTerminalIsPutBackWhenTheConsolePipeIsBroken) {
  MakeRecording("calls.wav", "+0.5 12345 +1");
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  int console[2];
  ASSERT_EQ(pipe(console), 0);
  close(console[0]);
  {
    Child child({"--audio", "calls.wav", "$3f8,4"}, slave, console[1]);
    close(console[1]);
    EXPECT_EQ(child.Wait(), DiskWriteErrorExit) << ReadHostFile("errors.txt");
  }
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO)) << "terminal left in raw mode";
  close(slave);
  close(master);
}

// ---- Outputs of the machine that cannot be written ----------------------------------------

struct OutputCase {
  const char* name;
  std::string config;
  std::string recording;  // "" for a send of the call 1
  std::string options;    // the failing output
  int sizeLimitKiB;       // 0 for none
};
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class FailingOutput : public HostProcess, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(FailingOutput, IsOneLineOnStandardErrorAndAMachineErrorWithThePcSafe) {
  const OutputCase& c = GetParam();
  WriteHostFile("veska.cfg", c.config);
  std::string program = "'$3f8,4' 1";
  if (!c.recording.empty()) {
    MakeRecording("calls.wav", c.recording);
    program = "--audio calls.wav '$3f8,4'";
  }
  // Where the trace is not the failing output, it goes through a pipe, which no file-size
  // limit touches, and shows that the stop left the PC safe.
  const bool traceWatched = c.options.find("--trace") == std::string::npos;
  std::string command = Veska + " --start-time " + StartTime + " " + c.options + " ";
  if (traceWatched) {
    ASSERT_EQ(mkfifo("trace.fifo", 0644), 0);
    const std::string limit = c.sizeLimitKiB ? "ulimit -f " + std::to_string(c.sizeLimitKiB) + "; " : "";
    command = "timeout 60 cat trace.fifo > trace.txt & (" + limit + "exec " + command + "--trace trace.fifo " + program +
              " > console.txt 2> errors.txt); code=$?; wait; exit $code";
  } else {
    command += program + " > console.txt 2> errors.txt";
  }
  EXPECT_EQ(Shell("bash -c " + ShellQuoted(command)), pc::MachineErrorExit);
  std::string errors = ReadHostFile("errors.txt");
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_EQ(errors.rfind("veska: ", 0), 0u) << errors;
  if (traceWatched) ExpectLeftSafe("trace.txt");
}

// A sound file grows by 94 KiB a second; the trace of a run with an alarm passes the
// 4 KiB that it holds back before its first write, the trace of a short send does not.
INSTANTIATE_TEST_SUITE_P(
    Outputs, FailingOutput,
    ::testing::Values(OutputCase{"TransmitterAudioOverAFileSizeLimit", "12345 ACK Call\r\n", "+0.5 12345 +1",
                                 "--tx-audio tx.wav", 48},
                      OutputCase{"SpeakerAudioOverAFileSizeLimit", "12345 BELL Alarm\r\n", "+0.5 12345 +1",
                                 "--speaker-audio speaker.wav", 48},
                      OutputCase{"TraceOnAFullDisk", AllReactions, "+0.5 12345 +1", "--trace /dev/full", 0},
                      OutputCase{"TraceFullAtItsClose", "", "", "--trace /dev/full", 0},
                      OutputCase{"EventsOnAFullDisk", AllReactions, "+0.5 12345 +1", "--events /dev/full", 0},
                      OutputCase{"VerboseEventsOnAFullDisk", "", "", "--events /dev/full --events-verbose", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Breaks where the program never comes to its key test ---------------------------------

struct StuckCase {
  const char* name;
  const char* setUp;  // shell commands in the scratch directory
  bool receives;      // a recording with a call, else the words after the port
  std::vector<std::string> program;
  int signal;
};
void PrintTo(const StuckCase& c, std::ostream* os) { *os << c.name; }

class StuckRun : public HostProcess, public ::testing::WithParamInterface<StuckCase> {};

TEST_F(HostProcess, ABreakEndsAWriteToAConsolePipeThatNobodyReadsWithThePcSafe) {
  WriteHostFile("veska.cfg", ReadHostFile(Samples + "veska.cfg"));
  int console[2];
  ASSERT_EQ(pipe(console), 0);
  // The sample's console (about 11 KB) fills the smallest pipe long before the run ends.
  ASSERT_GT(fcntl(console[1], F_SETPIPE_SZ, 4096), 0);
  int in = open("/dev/null", O_RDONLY);
  Child child({"--audio", Samples + "calls.flac", "--trace", "trace.txt", "--start-time", StartTime, "$3f8,4"}, in,
              console[1]);
  close(in);
  close(console[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  child.Signal(SIGINT);
  EXPECT_EQ(child.Wait(), 0) << ReadHostFile("errors.txt");
  close(console[0]);
  ExpectLeftSafe("trace.txt");
}

// The lines of a trace before its second line of `event` (the stop's first restore).
std::string TraceBeforeSecond(const std::string& trace, const std::string& event) {
  size_t first = trace.find(event);
  size_t second = first == std::string::npos ? first : trace.find(event, first + event.size());
  if (second == std::string::npos) return trace;
  return trace.substr(0, trace.rfind('\n', second) + 1);
}

TEST_F(HostProcess, ABreakWhileTheTraceWaitsForItsReaderKeepsTheTraceWhole) {
  WriteHostFile("veska.cfg", AllReactions);
  MakeRecording("calls.wav", "+0.3 12345 +6 12345 +6 12345 +1");
  const std::vector<std::string> common = {"--audio", "calls.wav", "--start-time", StartTime};
  std::vector<std::string> words = common;
  words.insert(words.end(), {"--trace", "whole.txt", "$3f8,4"});
  int in = open("/dev/null", O_RDONLY), out = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  {
    Child child(words, in, out);
    ASSERT_EQ(child.Wait(), 0) << ReadHostFile("errors.txt");
  }
  const std::string whole = ReadHostFile("whole.txt");
  // Three calls' alarms fill more than two of the blocks that the pipe below holds one of.
  ASSERT_GT(whole.size(), 8192u);

  ASSERT_EQ(mkfifo("trace.fifo", 0644), 0);
  int reader = open("trace.fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  words = common;
  words.insert(words.end(), {"--trace", "trace.fifo", "$3f8,4"});
  Child child(words, in, out);
  close(in);
  close(out);
  // Time for the trace's first block to fill the pipe that nobody reads yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  child.Signal(SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string trace;
  EXPECT_TRUE(ReadToEnd(reader, trace));
  close(reader);
  EXPECT_EQ(child.Wait(), 0) << ReadHostFile("errors.txt");
  WriteHostFile("trace.txt", trace);
  ExpectLeftSafe("trace.txt");
  const std::string beforeStop = TraceBeforeSecond(trace, " VECTOR 08 ");
  EXPECT_GE(beforeStop.size(), 4096u) << "the break came while the first block waited";
  EXPECT_TRUE(whole.compare(0, beforeStop.size(), beforeStop) == 0) << "a line of the trace is lost or torn";
}

TEST_P(StuckRun, ABreakStillEndsItLikeAKeyWithThePcSafe) {
  const StuckCase& c = GetParam();
  ASSERT_EQ(Shell(c.setUp), 0);
  std::vector<std::string> words = {"--trace", "trace.txt", "--start-time", StartTime};
  if (c.receives) {
    MakeRecording("calls.wav", "+0.3 12345 +1");
    words.insert(words.end(), {"--audio", "calls.wav"});
  }
  words.insert(words.end(), c.program.begin(), c.program.end());
  int in = open("/dev/null", O_RDONLY), out = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Child child(words, in, out);
  close(in);
  close(out);
  // Time to get stuck; a break that comes earlier must end the run just the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  child.Signal(c.signal);
  EXPECT_EQ(child.Wait(), 0) << ReadHostFile("errors.txt");
  ExpectLeftSafe("trace.txt");
}

// A FIFO as the configuration blocks its open for ever, waiting for a writer; /dev/zero
// as the configuration holds one endless line; an I/O base on the timer's ports makes
// every UART write reprogram channel 0, so the sender's delay never ends (as on a real PC).
INSTANTIATE_TEST_SUITE_P(
    Runs, StuckRun,
    ::testing::Values(StuckCase{"FifoAsConfiguration", "mkfifo veska.cfg", true, {"$3f8,4"}, SIGTERM},
                      StuckCase{"EndlessConfiguration", "ln -s /dev/zero veska.cfg", true, {"$3f8,4"}, SIGINT},
                      StuckCase{"SendOnTheTimersPorts", "true", false, {"$40,4", "12345"}, SIGHUP}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
