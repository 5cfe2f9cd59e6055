// A PulseAudio server that hangs under a recording, on a daemon of the test's own that the
// test stops (SIGSTOP): the recording is given up as a stalled stream, a break ends the
// run at once, and a server stopped before the start does not hold up a break.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/host_files.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/shell.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string Veska = VESKA_BINARY;
constexpr char Modem[] = "$3f8,4";
constexpr char Sink[] = "vsink";
constexpr char Source[] = "pulse:vsink.monitor";  // what is played into the sink
constexpr char RecordRate[] = "22050";
constexpr auto LookLimit = std::chrono::seconds(20);

void WaitALittle() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// The number of threads of a running process; 0 once it is gone.
int ThreadsOf(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return 0;
}

class PulseStall : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PulseDaemon::Installed()) GTEST_SKIP() << "pulseaudio is not installed (Debian package pulseaudio)";
    std::string error;
    ASSERT_TRUE(daemon_.Start(Sink, error)) << error;
  }

  // veska receiving from the sink's monitor, as the daemon's client; its process id is
  // written to `pid` before it starts.
  std::unique_ptr<ChildProcess> StartRecording() {
    const std::string command = "echo $$ > pid; exec " + ShellQuoted(Veska) +
                                ShellWords({"--audio", Source, "--rate", RecordRate, Modem});
    const int console = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    auto veska = std::make_unique<ChildProcess>("/bin/sh", std::vector<std::string>{"-c", command}, -1, console,
                                                "veska.err", [this] { daemon_.BecomeClient(); });
    close(console);
    return veska;
  }

  ScratchDirectory scratch_{"pulse-stall"};
  PulseDaemon daemon_;
};

TEST_F(PulseStall, ARecordingThatTheServerStopsFeedingIsGivenUpAsAMachineError) {
  std::unique_ptr<ChildProcess> veska = StartRecording();
  ASSERT_TRUE(daemon_.AwaitStreams("source-outputs", 1)) << ReadHostFile("veska.err");

  daemon_.Stall();
  EXPECT_EQ(veska->Wait(WaitALittle), 2) << "the recording was given up and the run ended\n"
                                         << ReadHostFile("veska.err");
  EXPECT_EQ(ReadHostFile("veska.err"),
            "veska: pulse:vsink.monitor: recording stalled: the sound server delivered nothing for 2 s\n");
}

TEST_F(PulseStall, ABreakEndsARecordingThatTheServerStoppedFeeding) {
  std::unique_ptr<ChildProcess> veska = StartRecording();
  ASSERT_TRUE(daemon_.AwaitStreams("source-outputs", 1)) << ReadHostFile("veska.err");

  daemon_.Stall();
  veska->Signal(SIGTERM);
  EXPECT_EQ(veska->Wait(WaitALittle), 0) << "the break ended receiving, and the end left the reader behind\n"
                                         << ReadHostFile("veska.err");
  EXPECT_EQ(ReadHostFile("veska.err"), "");
}

TEST_F(PulseStall, ABreakEndsTheStartAgainstAServerThatDoesNotAnswer) {
  daemon_.Stall();
  std::unique_ptr<ChildProcess> veska = StartRecording();
  // The connect has begun once veska runs the thread that makes it.
  const auto giveUp = std::chrono::steady_clock::now() + LookLimit;
  std::string pid;
  while ((pid.empty() || ThreadsOf(pid) < 2) && std::chrono::steady_clock::now() < giveUp) {
    if (fs::exists("pid")) std::istringstream(ReadHostFile("pid")) >> pid;
    WaitALittle();
  }
  ASSERT_GE(ThreadsOf(pid), 2) << ReadHostFile("veska.err");

  veska->Signal(SIGTERM);
  // Not libpulse's own limit for the connect, which would say "Timeout".
  EXPECT_EQ(veska->Wait(WaitALittle), 2) << ReadHostFile("veska.err");
  EXPECT_EQ(ReadHostFile("veska.err"),
            "veska: pulse:vsink.monitor: the PulseAudio server gave no answer before the break\n");
}

}  // namespace
