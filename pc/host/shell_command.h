#pragma once
// One host command run through /bin/sh -c as a clean child of the station: default
// signal dispositions and an empty signal mask, a process group of its own, standard
// input from /dev/null, standard output onto standard error (standard output is the DOS
// console), no other descriptor.
#include <string>
#include <vector>

namespace pc {

struct CommandOutcome {
  enum class Kind { Exited, Signalled, NotStarted };
  Kind kind = Kind::Exited;
  int value = 0;  // the exit code, the signal, or the errno of the failed start
  bool ok() const { return kind == Kind::Exited && value == 0; }
};

// Runs `command` with exactly `environment` ("NAME=value" each) and waits for it. Safe to
// call from a thread of a threaded process: nothing but system calls runs between fork
// and exec.
CommandOutcome RunShellCommand(const std::string& command, const std::vector<std::string>& environment);

// What went wrong, for a line on standard error: "exited with 3", "was ended by signal 9
// (KILL)", "could not start: ...". Empty for a command that succeeded.
std::string DescribeFailure(const CommandOutcome& outcome);

}  // namespace pc
