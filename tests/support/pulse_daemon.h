#pragma once
// A PulseAudio daemon of a test's own: its own runtime directory, one null sink, gone
// with the test (stopped and its directory removed, also when the test fails).
#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/host_files.h"

namespace testing_support {

// The program's path when it is on PATH, else empty.
std::string ProgramOnPath(const std::string& name);

class PulseDaemon {
 public:
  // Whether the PulseAudio daemon is installed at all (tests without it skip).
  static bool Installed();

  // Starts the daemon with a null sink called `sinkName` (48 kHz mono); false with
  // `error` set when it does not come up.
  bool Start(const std::string& sinkName, std::string& error);
  ~PulseDaemon();
  // Ends the daemon at once, as a server that goes away under its clients.
  void Kill();
  // Stops the daemon where it is, as a server that hangs: its clients' writes wait.
  void Stall();

  // Makes this process a client of the daemon, with the daemon's directory as its home
  // (a child's, just before it starts the client program).
  void BecomeClient() const;
  // A shell command line that runs `command` as this daemon's client.
  std::string Client(const std::string& command) const;
  // The number of streams on the daemon: "sink-inputs" (playing) or "source-outputs"
  // (recording); -1 when pactl cannot ask it.
  int Streams(const std::string& kind) const;
  // Waits until at least `count` streams of `kind` are there; false after a generous limit.
  bool AwaitStreams(const std::string& kind, int count) const;

 private:
  std::unique_ptr<TemporaryDirectory> home_;  // removed after the daemon has gone
  std::string dir_;
  std::string server_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace testing_support
