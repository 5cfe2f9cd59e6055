/*
 * Runs a private PulseAudio server in a temporary directory and answers questions about it by
 * running pactl through the shell. Start makes the directory, launches the daemon and polls until
 * its sink is listed; the directory and server address it stores are what Client and BecomeClient
 * later hand to client programs. Those calls, and the stream counts built on Client, therefore
 * need a Start that succeeded. Both waits are polls against a steady-clock deadline.
 */
#include "tests/support/pulse_daemon.h"

#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/shell.h"

namespace testing_support {
namespace {
constexpr auto StartLimit = std::chrono::seconds(20);
constexpr auto StreamLimit = std::chrono::seconds(20);
constexpr auto LookInterval = std::chrono::milliseconds(50);
}  // namespace

std::string ProgramOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty PATH entry means the current directory, so with PATH=":/usr/bin" the first
    // candidate is ./name.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

bool PulseDaemon::Installed() { return !ProgramOnPath("pulseaudio").empty(); }

bool PulseDaemon::Start(const std::string& sinkName, std::string& error) {
  const std::string daemon = ProgramOnPath("pulseaudio");
  for (const char* tool : {"pactl", "parec", "paplay"}) {
    if (ProgramOnPath(tool).empty()) {
      error = std::string(tool) + " is not installed (Debian package pulseaudio-utils)";
      return false;
    }
  }
  try {
    home_ = std::make_unique<TemporaryDirectory>("veska-pulse");
  } catch (const std::exception&) {
    error = "cannot make the daemon's directory";
    return false;
  }
  dir_ = home_->Path().string();
  const std::string socket = dir_ + "/native";
  server_ = "unix:" + socket;
  const std::string dir = dir_;
  process_ = std::make_unique<ChildProcess>(
      daemon,
      std::vector<std::string>{"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                               "--log-target=stderr", "-L",
                               "module-native-protocol-unix auth-anonymous=1 socket=" + socket, "-L",
                               "module-null-sink sink_name=" + sinkName + " rate=48000 channels=1 format=s16le"},
      -1, -1, dir_ + "/daemon.log", [dir] {
        // A test that dies takes its daemon with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", (dir + "/runtime").c_str(), 1);
        setenv("PULSE_STATE_PATH", (dir + "/state").c_str(), 1);
        setenv("HOME", dir.c_str(), 1);
      });
  const auto giveUp = std::chrono::steady_clock::now() + StartLimit;
  while (Shell(Client("pactl list short sinks 2>/dev/null") + " | grep -q '" + sinkName + "'") != 0) {
    // Looking for a dead process as well saves the full 20 seconds of waiting when the daemon
    // exits during startup.
    if (process_->Ended() || std::chrono::steady_clock::now() > giveUp) {
      error = "the PulseAudio daemon did not come up; its log:\n" + dir_ + "/daemon.log";
      Shell("cat '" + dir_ + "/daemon.log' >&2");
      return false;
    }
    std::this_thread::sleep_for(LookInterval);
  }
  return true;
}

PulseDaemon::~PulseDaemon() { Kill(); }

// Dropping the process leaves home_ in place, so the directory with the log stays until the object
// itself goes. A second call finds an empty pointer and does nothing, which the destructor relies
// on after a test has called Kill.
void PulseDaemon::Kill() { process_.reset(); }

// Call it only between a Start and a Kill: process_ holds nothing outside that span.
void PulseDaemon::Stall() { process_->Signal(SIGSTOP); }

void PulseDaemon::BecomeClient() const {
  setenv("PULSE_SERVER", server_.c_str(), 1);
  setenv("HOME", dir_.c_str(), 1);
}

std::string PulseDaemon::Client(const std::string& command) const {
  return "PULSE_SERVER=" + ShellQuoted(server_) + " HOME=" + ShellQuoted(dir_) + " " + command;
}

int PulseDaemon::Streams(const std::string& kind) const {
  CommandRun run = RunCommand(Client("pactl list short " + kind));
  if (run.exitCode != 0) return -1;
  return static_cast<int>(TextLines(run.out).size());
}

bool PulseDaemon::AwaitStreams(const std::string& kind, int count) const {
  const auto giveUp = std::chrono::steady_clock::now() + StreamLimit;
  // A failed query gives -1, which is below any count from 0 up, so a pactl error is retried until
  // the deadline.
  while (Streams(kind) < count) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(LookInterval);
  }
  return true;
}

}  // namespace testing_support
