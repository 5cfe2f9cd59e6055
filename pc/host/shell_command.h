#pragma once
// One host command run through /bin/sh -c as a clean child of the station: default
// signal dispositions and an empty signal mask, a process group of its own, standard
// input from /dev/null, standard output onto standard error (standard output is the DOS
// console), no other descriptor.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pc {

struct CommandOutcome {
  enum class Kind { Exited, Signalled, NotStarted };
  Kind kind = Kind::Exited;
  int value = 0;  // the exit code, the signal, or the errno of the failed start
  bool ok() const { return kind == Kind::Exited && value == 0; }
};

// A started command, which its owner awaits in slices or ends with its whole process group.
// Safe to start from a thread of a threaded process: nothing but system calls runs between
// fork and exec.
class ShellCommand {
 public:
  // Starts `command` with exactly `environment` ("NAME=value" each); returns once the shell
  // runs or has failed to start.
  ShellCommand(const std::string& command, const std::vector<const char*>& environment);
  // A command still running is killed with its process group.
  ~ShellCommand();
  ShellCommand(const ShellCommand&) = delete;
  ShellCommand& operator=(const ShellCommand&) = delete;

  // The outcome once the shell has ended (a failed start at once), waiting at most `atMost`.
  std::optional<CommandOutcome> Await(std::chrono::milliseconds atMost);
  // SIGKILL to the command's process group, so the children it started go too; then the
  // shell is reaped.
  CommandOutcome KillGroup();

 private:
  bool Reap(int flags);

  pid_t pid_ = -1;
  int endFd_ = -1;  // a pidfd, readable once the shell has ended; -1 on kernels without one
  std::optional<CommandOutcome> outcome_;
};

// What went wrong, for a line on standard error: "exited with 3", "was ended by signal 9
// (KILL)", "could not start: ...". Empty for a command that succeeded.
std::string DescribeFailure(const CommandOutcome& outcome);

}  // namespace pc
