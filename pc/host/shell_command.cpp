#include "pc/host/shell_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <system_error>

namespace pc {
namespace {
constexpr const char* Shell = "/bin/sh";
constexpr int ExecFailedExit = 127;  // as the shell reports a command it cannot run
// In the child: the descriptor on which a failed exec reports its errno; closed by a
// successful exec.
constexpr int StartReportFd = STDERR_FILENO + 1;

// Everything the child does before exec, with async-signal-safe calls only.
[[noreturn]] void BecomeCommand(char* const argv[], char* const envp[], int nullFd, int reportFd, int highestFd) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  // The station ignores SIGPIPE and SIGXFSZ, and ignored signals stay ignored across exec.
  for (int s = 1; s < NSIG; ++s) sigaction(s, &byDefault, nullptr);  // SIGKILL, SIGSTOP refuse
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  // A Ctrl-C at the terminal is the station's key, not the command's: a relay's command
  // runs to its end, in a process group of its own.
  setpgid(0, 0);
  if (nullFd >= 0) dup2(nullFd, STDIN_FILENO);
  else close(STDIN_FILENO);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  if (reportFd != StartReportFd) {
    if (dup3(reportFd, StartReportFd, O_CLOEXEC) < 0) _exit(ExecFailedExit);
  }
  if (close_range(StartReportFd + 1, ~0U, 0) != 0) {
    for (int fd = StartReportFd + 1; fd <= highestFd; ++fd) close(fd);
  }
  execve(Shell, argv, envp);
  int error = errno;
  ssize_t ignored = write(StartReportFd, &error, sizeof error);
  (void)ignored;
  _exit(ExecFailedExit);
}

CommandOutcome NotStarted(int error) { return {CommandOutcome::Kind::NotStarted, error}; }

// Where the kernel has no pidfd, how often an await looks whether the shell has ended.
constexpr std::chrono::milliseconds EndLookInterval{5};

int OpenEndDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}
}  // namespace

ShellCommand::ShellCommand(const std::string& command, const std::vector<const char*>& environment) {
  // Everything the child needs is made before the fork: it may not allocate.
  std::string shell = Shell, dashC = "-c", text = command;
  char* argv[] = {shell.data(), dashC.data(), text.data(), nullptr};
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (const char* v : environment) envp.push_back(const_cast<char*>(v));  // execve only reads them
  envp.push_back(nullptr);
  long openMax = sysconf(_SC_OPEN_MAX);
  int highestFd = openMax > 0 && openMax < (1 << 20) ? static_cast<int>(openMax) - 1 : 1023;

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    outcome_ = NotStarted(errno);
    return;
  }
  int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t pid = fork();
  if (pid == 0) BecomeCommand(argv, envp.data(), nullFd, report[1], highestFd);
  int forkError = errno;
  close(report[1]);
  if (nullFd >= 0) close(nullFd);
  if (pid < 0) {
    close(report[0]);
    outcome_ = NotStarted(forkError);
    return;
  }
  pid_ = pid;
  // The end of the report pipe comes with the exec: the shell is in its own group by then,
  // so a kill of that group reaches everything it starts.
  int execError = 0;
  ssize_t got;
  do got = read(report[0], &execError, sizeof execError);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof execError)) {
    Reap(0);
    outcome_ = NotStarted(execError);
    return;
  }
  endFd_ = OpenEndDescriptor(pid_);  // close-on-exec, as every pidfd
}

ShellCommand::~ShellCommand() {
  if (!outcome_) KillGroup();
  if (endFd_ >= 0) close(endFd_);
}

bool ShellCommand::Reap(int flags) {
  int status = 0;
  pid_t got;
  do got = waitpid(pid_, &status, flags);
  while (got < 0 && errno == EINTR);
  if (got == 0) return false;
  if (got < 0) outcome_ = NotStarted(errno);
  else if (WIFSIGNALED(status)) outcome_ = {CommandOutcome::Kind::Signalled, WTERMSIG(status)};
  else outcome_ = {CommandOutcome::Kind::Exited, WEXITSTATUS(status)};
  return true;
}

std::optional<CommandOutcome> ShellCommand::Await(std::chrono::milliseconds atMost) {
  if (outcome_) return outcome_;
  if (Reap(WNOHANG)) return outcome_;
  if (atMost.count() > 0) {
    if (endFd_ >= 0) {
      pollfd ended{endFd_, POLLIN, 0};
      poll(&ended, 1, static_cast<int>(atMost.count()));  // EINTR is a look like any other
    } else {
      std::this_thread::sleep_for(std::min(atMost, EndLookInterval));
    }
  }
  Reap(WNOHANG);
  return outcome_;
}

CommandOutcome ShellCommand::KillGroup() {
  if (outcome_) return *outcome_;
  // The shell is not reaped yet, so its group's id cannot have gone to another process.
  kill(-pid_, SIGKILL);
  Reap(0);
  return *outcome_;
}

std::string DescribeFailure(const CommandOutcome& outcome) {
  if (outcome.ok()) return "";
  switch (outcome.kind) {
    case CommandOutcome::Kind::Exited:
      return "exited with " + std::to_string(outcome.value);
    case CommandOutcome::Kind::Signalled: {
      const char* name = sigabbrev_np(outcome.value);
      return "was ended by signal " + std::to_string(outcome.value) + (name ? std::string(" (") + name + ")" : "");
    }
    case CommandOutcome::Kind::NotStarted:
      return "could not start: " + std::generic_category().message(outcome.value);
  }
  return "";
}

}  // namespace pc
