/*
 * Forks and executes a program on descriptors the test supplies, then follows it from outside
 * through /proc and the wait calls. AwaitSleepingIn and AwaitTaken poll the child's threads and
 * pending signals, so a test can act at a known moment, and Wait collects the exit status. Ended
 * looks without reaping, which leaves that status for Wait and the pid for the destructor. The
 * free functions at the end move bytes through the test's own descriptors.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testing_support {

namespace {
constexpr int LastInheritedDescriptor = 255;
constexpr auto WaitLimit = std::chrono::seconds(30);
constexpr auto LookInterval = std::chrono::milliseconds(1);

std::string FirstLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The scheduler's state of a thread from its stat line: the letter after the command's ')'.
char ThreadState(const std::filesystem::path& task) {
  const std::string stat = FirstLine(task / "stat");
  // The last ')' is sought because a command name may hold parentheses itself: "12 (a) b) S 1"
  // gives 'S'. An empty line, as from a thread that is gone, gives '?'.
  const size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

// Whether a thread sleeps in system call `number` with, when `file` is given, its first
// argument a descriptor of that file. /proc's syscall line: the number, then the arguments
// in hex ("running" while the thread runs).
bool SleepsIn(const std::filesystem::path& process, const std::filesystem::path& task, long number,
              const std::string& file) {
  if (ThreadState(task) != 'S') return false;
  std::istringstream call(FirstLine(task / "syscall"));
  long seen = -1;
  std::string firstArgument;
  // The word "running" does not parse as a number, so a thread that has woken since the state was
  // read is refused here.
  if (!(call >> seen >> firstArgument) || seen != number) return false;
  if (file.empty()) return true;
  std::error_code error;
  // An argument of "0x3" becomes 3, and the link fd/3 names the open file; only the last part of
  // its path is compared.
  const std::filesystem::path target =
      std::filesystem::read_symlink(process / "fd" / std::to_string(std::stoull(firstArgument, nullptr, 16)), error);
  return !error && target.filename() == file;
}

// Whether `signal` is among the pending ones of a process's status line `field` (hex mask).
bool Pending(const std::filesystem::path& process, const std::string& field, int signal) {
  std::ifstream in(process / "status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) != 0) continue;
    const uint64_t mask = std::stoull(line.substr(field.size() + 1), nullptr, 16);
    // Signal n is bit n - 1 of the mask: SIGTERM, 15, is pending in 0x4000, which shifted right by
    // 14 leaves 1.
    return (mask >> (signal - 1)) & 1;
  }
  return false;
}
}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& words, int in, int out,
                           const std::string& errorsPath, const std::function<void()>& beforeExec) {
  pid_ = fork();
  // The parent leaves here; all that follows runs in the child and ends in execv or _exit.
  if (pid_ != 0) return;
  if (beforeExec) beforeExec();
  if (!errorsPath.empty()) {
    int err = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, STDERR_FILENO);
  }
  if (in >= 0) dup2(in, STDIN_FILENO); else close(STDIN_FILENO);
  if (out >= 0) dup2(out, STDOUT_FILENO); else close(STDOUT_FILENO);
  // A copy of the test's own pipe ends left open in the child would keep a reader from ever seeing
  // the end of the data.
  for (int fd = STDERR_FILENO + 1; fd <= LastInheritedDescriptor; ++fd) close(fd);
  signal(SIGPIPE, SIG_DFL);  // as a shell starts it, not as a test may run
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // Reached when execv fails. _exit skips the exit handlers and stream buffers copied from the
  // test, and 127 is the shell's code for a command not found.
  _exit(127);
}

ChildProcess::~ChildProcess() {
  // Once Wait has reaped the child, its pid may belong to another process, so it must not be
  // killed. Otherwise the waitpid after the kill leaves no zombie.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void ChildProcess::Signal(int signal) { kill(pid_, signal); }

bool ChildProcess::Ended() const {
  siginfo_t info{};
  // While the child runs, WNOHANG makes waitid return 0 and si_pid stays 0. WNOWAIT leaves the
  // status for Wait, and an error, such as a child already reaped, counts as ended.
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

bool ChildProcess::AwaitSleepingIn(long number, const std::string& file) const {
  const std::filesystem::path process = "/proc/" + std::to_string(pid_);
  const auto giveUp = std::chrono::steady_clock::now() + WaitLimit;
  while (!Ended() && std::chrono::steady_clock::now() < giveUp) {
    std::error_code error;
    // With `error` given, a task directory that cannot be opened makes an empty loop, not an
    // exception, and the next Ended decides.
    for (const auto& task : std::filesystem::directory_iterator(process / "task", error))
      if (SleepsIn(process, task.path(), number, file)) return true;
    std::this_thread::sleep_for(LookInterval);
  }
  return false;
}

bool ChildProcess::AwaitTaken(int signal) const {
  const std::filesystem::path process = "/proc/" + std::to_string(pid_);
  const auto giveUp = std::chrono::steady_clock::now() + WaitLimit;
  // A signal sent by kill is pending for the whole process (ShdPnd); one directed at the main
  // thread shows in SigPnd.
  while (Pending(process, "ShdPnd", signal) || Pending(process, "SigPnd", signal)) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(LookInterval);
  }
  return true;
}

std::optional<int> ChildProcess::Wait(const std::function<void()>& idle) {
  auto giveUp = std::chrono::steady_clock::now() + WaitLimit;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > giveUp) return std::nullopt;
    idle();
  }
  // Set for a child killed by a signal too, since waitpid has collected that one as well.
  reaped_ = true;
  return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

bool ReadUntil(int fd, const std::string& text, std::string& seen) {
  auto giveUp = std::chrono::steady_clock::now() + WaitLimit;
  // The whole of `seen` is searched, so a text split over two reads is found, and one already
  // there returns without reading.
  while (seen.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    pollfd p{fd, POLLIN, 0};
    // Poll gives up after 100 ms, so the time limit is checked even when nothing arrives.
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

bool ReadToEnd(int fd, std::string& seen) {
  auto giveUp = std::chrono::steady_clock::now() + WaitLimit;
  while (std::chrono::steady_clock::now() < giveUp) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    // A read that fails, as a non-blocking one does when nothing is there, is simply tried again;
    // 0 bytes alone mean the end.
    if (n > 0) seen.append(buffer, static_cast<size_t>(n));
  }
  return false;
}

bool WriteAll(int fd, const void* bytes, size_t size) {
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t n = write(fd, next, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take only part: of 70000 bytes with 65536 taken, the next round writes the last
    // 4464.
    next += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace testing_support
