#pragma once
// A program run as a child process with its standard streams chosen by the test.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class ChildProcess {
 public:
  // Runs `program` with these words. Standard input and output are the given descriptors
  // (-1: closed); standard error goes to `errorsPath`, or stays the test's when it is empty.
  // `beforeExec` runs in the child just before the program starts.
  ChildProcess(const std::string& program, const std::vector<std::string>& words, int in, int out,
               const std::string& errorsPath, const std::function<void()>& beforeExec = {});
  // A child still running is killed, so that a failed test leaves nothing behind.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Signal(int signal);
  // True once the child has ended, without taking its exit status.
  bool Ended() const;
  // Waits until one of the child's threads sleeps in the system call `number` (SYS_write,
  // SYS_openat, ...), and when `file` is given, on a descriptor of a file of that name: a
  // write to a full pipe, an open that waits for the FIFO's reader. False once the child
  // has ended or a generous wall-clock limit has passed.
  bool AwaitSleepingIn(long number, const std::string& file = "") const;
  // Waits until the child has taken `signal` (it is pending no more) after Signal; false
  // once a generous wall-clock limit has passed.
  bool AwaitTaken(int signal) const;
  // The exit code once the child has ended by itself; nullopt if a signal killed it or it
  // did not end within a generous wall-clock limit (a hang fails the test, not the suite).
  // `idle` runs between looks, and must wait a little or take the child's output.
  std::optional<int> Wait(const std::function<void()>& idle);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Reads from `fd` into `seen` until `text` is there; false when the writer is gone first or a
// generous wall-clock limit has passed (a hang fails the test, not the suite).
bool ReadUntil(int fd, const std::string& text, std::string& seen);
// Reads `fd` (non-blocking) into `seen` until its writer has closed it; false when a generous
// wall-clock limit has passed first.
bool ReadToEnd(int fd, std::string& seen);
// Writes all `size` bytes to `fd`, waiting while a pipe is full; false when a write fails
// (the reader is gone, with SIGPIPE ignored).
bool WriteAll(int fd, const void* bytes, size_t size);

}  // namespace testing_support
