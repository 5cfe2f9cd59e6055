// The console's bytes on a pipe or a file, which takes them in blocks, against a file that
// takes each write at once (one under a file-size limit): the same bytes and exit code for
// a whole run and for runs stopped in the middle, and each line there before the program
// waits for more audio.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "tests/support/shell.h"
#include "tests/support/veska_binary.h"

namespace {

using namespace testing_support;

constexpr int RawRate = 22050;
constexpr int DiskWriteErrorExit = 101;
constexpr rlim_t LargeFileLimit = rlim_t{1} << 30;  // far beyond any console here
constexpr char CallLine[] = "12345 - Mo,04.03.24 09:07";

enum class Sink { AtOnce, HeldFile, HeldPipe };
const char* NameOf(Sink s) { return s == Sink::AtOnce ? "a file under a limit" : s == Sink::HeldFile ? "a file" : "a pipe"; }

void MakeRecording(const std::string& path, const std::string& items) {
  ASSERT_EQ(Shell(MakeCalls() + " " + path + " " + std::to_string(RawRate) + " 0 " + items), 0);
}

// veska with its standard output on one of the sinks and standard input from `in`.
class VeskaRun {
 public:
  VeskaRun(const std::vector<std::string>& words, int in, Sink sink) : sink_(sink) {
    int pipeFds[2] = {-1, -1};
    if (sink == Sink::HeldPipe && pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("console pipe");
    // Emptied here, so nothing of an earlier run is read as this one's.
    const int file = sink == Sink::HeldPipe ? -1 : open("console.bin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int out = sink == Sink::HeldPipe ? pipeFds[1] : file;
    process_.emplace(Veska, words, in, out, "errors.txt", [sink] {
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = sink == Sink::AtOnce ? LargeFileLimit : limit.rlim_max;
      setrlimit(RLIMIT_FSIZE, &limit);
    });
    if (sink == Sink::HeldPipe) {
      close(pipeFds[1]);
      reader_ = pipeFds[0];
    } else {
      close(file);
    }
  }
  ~VeskaRun() {
    process_.reset();
    if (reader_ >= 0) close(reader_);
  }
  void Signal(int signal) { process_->Signal(signal); }

  // The console so far; waits for `text` while the program runs (a generous limit: a
  // hang fails the test, not the suite).
  bool SeenSoFar(const std::string& text) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      Take(100);
      if (seen_.find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() > giveUp || process_->Ended()) return false;
    }
  }
  // The exit code once the program has ended by itself, and all its console.
  std::optional<int> Wait(std::string& console) {
    std::optional<int> code = process_->Wait([this] { Take(5); });
    if (!code.has_value() && !process_->Ended()) return code;  // still running: no whole console
    while (Take(0)) {
    }
    console = seen_;
    return code;
  }

 private:
  // True while the pipe gave bytes.
  bool Take(int waitMs) {
    if (sink_ != Sink::HeldPipe) {
      seen_ = ReadHostFile("console.bin");
      if (waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
      return false;
    }
    pollfd p{reader_, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(reader_, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  Sink sink_;
  std::optional<ChildProcess> process_;
  int reader_ = -1;
  std::string seen_;
};

struct Outcome {
  std::optional<int> exitCode;
  std::string console;
};

// ---- Whole runs and runs that stop by themselves -------------------------------------------

struct StopCase {
  const char* name;
  const char* setUp;  // shell commands in the scratch directory
  std::vector<std::string> words;
  const char* audioOnStandardInput;  // a recording read as the stream, or none
  int exitCode;
  const char* mustShow;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class HeldConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    MakeRecording("calls.raw", "+0.3 12345 +1 1 +0.3");
    MakeRecording("calls.wav", "+0.3 12345 +1 1 +0.3");
  }
  ScratchDirectory dir_{"veska-hold"};
};

class ConsoleHold : public HeldConsole, public ::testing::WithParamInterface<StopCase> {};

Outcome RunOnce(const StopCase& c, Sink sink) {
  int in = open(c.audioOnStandardInput ? c.audioOnStandardInput : "/dev/null", O_RDONLY);
  Outcome o;
  {
    VeskaRun run(c.words, in, sink);
    o.exitCode = run.Wait(o.console);
  }
  close(in);
  return o;
}

TEST_P(ConsoleHold, GivesTheBytesAndExitCodeOfWritingAtOnce) {
  const StopCase& c = GetParam();
  ASSERT_EQ(Shell(c.setUp), 0);
  const Outcome atOnce = RunOnce(c, Sink::AtOnce);
  ASSERT_EQ(atOnce.exitCode, c.exitCode) << ReadHostFile("errors.txt");
  ASSERT_NE(atOnce.console.find(c.mustShow), std::string::npos) << atOnce.console;
  for (Sink sink : {Sink::HeldFile, Sink::HeldPipe}) {
    const Outcome held = RunOnce(c, sink);
    EXPECT_EQ(held.exitCode, c.exitCode) << NameOf(sink) << ": " << ReadHostFile("errors.txt");
    EXPECT_EQ(held.console, atOnce.console) << NameOf(sink);
  }
}

const std::string Rate = std::to_string(RawRate);
INSTANTIATE_TEST_SUITE_P(
    Runs, ConsoleHold,
    ::testing::Values(
        StopCase{"TheSample", "cp '" VESKA_SOURCE_DIR "/samples/veska.cfg' .",
                 {"--audio", Samples + "calls.flac", "--start-time", StartTime, "$3f8,4"}, nullptr, 0,
                 "Relayed to the fire brigade"},
        StopCase{"EndOfAStream", "true",
                 {"--audio", "-", "--rate", Rate, "--start-time", StartTime, "$3f8,4"}, "calls.raw", 0, CallLine},
        // The log on a full device: the first record fails half-way through the run.
        StopCase{"LogThatFails", "ln -s /dev/full veska.log",
                 {"--audio", "calls.wav", "--start-time", StartTime, "$3f8,4"}, nullptr, DiskWriteErrorExit,
                 CallLine},
        StopCase{"SendAndItsEnd", "true", {"--start-time", StartTime, "$3f8,4", "1E1E1"}, nullptr, 0, "Veska"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A stream that stays open ---------------------------------------------------------------

// The recording on a pipe that stays open, fed from a thread of its own, so the program
// ends up waiting for more audio.
class OpenStream {
 public:
  explicit OpenStream(const std::string& recording) : bytes_(ReadHostFile(recording)) {
    if (pipe2(fds_, O_CLOEXEC) != 0) return;
    feeder_ = std::thread([this] {
      size_t at = 0;
      while (at < bytes_.size()) {
        ssize_t n = write(fds_[1], bytes_.data() + at, bytes_.size() - at);
        if (n <= 0) return;
        at += static_cast<size_t>(n);
      }
    });
  }
  ~OpenStream() {
    EndIt();
    if (fds_[0] >= 0) close(fds_[0]);
  }
  int ReadEnd() const { return fds_[0]; }
  void EndIt() {
    if (feeder_.joinable()) feeder_.join();
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  std::string bytes_;
  int fds_[2] = {-1, -1};
  std::thread feeder_;
};

const std::vector<std::string> StreamWords = {"--audio", "-", "--rate", Rate, "--start-time", StartTime, "$3f8,4"};

// Up to and with the last turn of the spinner.
std::string ThroughLastSpinnerTurn(const std::string& console) {
  size_t last = console.find_last_of("|/-\\");
  return last == std::string::npos ? std::string() : console.substr(0, last + 1);
}

TEST_F(HeldConsole, EveryByteIsOutBeforeTheProgramWaitsForMoreAudio) {
  MakeRecording("tone.raw", "+0.2 1 +0.5");
  Outcome atOnce;
  {
    int in = open("tone.raw", O_RDONLY);
    VeskaRun run(StreamWords, in, Sink::AtOnce);
    close(in);
    atOnce.exitCode = run.Wait(atOnce.console);
  }
  ASSERT_EQ(atOnce.exitCode, 0) << ReadHostFile("errors.txt");
  const std::string turns = ThroughLastSpinnerTurn(atOnce.console);
  ASSERT_FALSE(turns.empty()) << atOnce.console;
  for (Sink sink : {Sink::HeldFile, Sink::HeldPipe}) {
    OpenStream stream("tone.raw");
    VeskaRun run(StreamWords, stream.ReadEnd(), sink);
    // No line end follows the spinner's last turn: only the wait for audio writes it out.
    EXPECT_TRUE(run.SeenSoFar(turns)) << NameOf(sink);
    stream.EndIt();
    Outcome held;
    held.exitCode = run.Wait(held.console);
    EXPECT_EQ(held.exitCode, 0) << NameOf(sink);
    EXPECT_EQ(held.console, atOnce.console) << NameOf(sink);
  }
}

TEST_F(HeldConsole, ACallsLineIsOutBeforeTheProgramWaitsAndABreakThenEndsTheSame) {
  MakeRecording("call.raw", "+0.3 12345 +1.5");
  std::optional<Outcome> atOnce;
  for (Sink sink : {Sink::AtOnce, Sink::HeldFile, Sink::HeldPipe}) {
    OpenStream stream("call.raw");
    VeskaRun run(StreamWords, stream.ReadEnd(), sink);
    // The call closes and the audio after it is silence: nothing more comes until the break.
    ASSERT_TRUE(run.SeenSoFar(std::string(CallLine))) << NameOf(sink) << ": " << ReadHostFile("errors.txt");
    run.Signal(SIGTERM);
    Outcome o;
    o.exitCode = run.Wait(o.console);
    EXPECT_EQ(o.exitCode, 0) << NameOf(sink) << ": " << ReadHostFile("errors.txt");
    if (!atOnce) atOnce = o;
    else EXPECT_EQ(o.console, atOnce->console) << NameOf(sink);
  }
}

// ---- A console that fails -------------------------------------------------------------------

TEST_F(HeldConsole, APipeThatNobodyReadsIsStillADiskWriteError) {
  int console[2];
  ASSERT_EQ(pipe2(console, O_CLOEXEC), 0);
  close(console[0]);
  int in = open("/dev/null", O_RDONLY);
  const std::vector<std::string> words = {"--audio", "calls.wav", "--start-time", StartTime, "$3f8,4"};
  ChildProcess child(Veska, words, in, console[1], "errors.txt");
  close(console[1]);
  close(in);
  EXPECT_EQ(child.Wait([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }), DiskWriteErrorExit)
      << ReadHostFile("errors.txt");
}

}  // namespace
