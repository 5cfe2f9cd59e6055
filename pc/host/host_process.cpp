#include "pc/host/host_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "pc/host/held_console.h"
#include "pc/host/host_terminal.h"
#include "pc/host/serial_ptt.h"
#include "pc/host/audio_source.h"
#include "pc/host/breaks.h"

namespace pc {
namespace {
// Every signal whose default ends the process, apart from the breaks, the two that are
// ignored and the real-time ones (whose range the C library fixes at run time).
constexpr int EndingSignals[] = {
    SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL,    SIGTRAP, SIGSYS,  SIGXCPU,
    SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,  SIGSTKFLT,
};
// Every signal whose default stops the process and that a handler may take.
constexpr int StoppingSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

void OnBreak(int) {
  PendingBreaks.fetch_add(1);
  AudioSource::EndStreams();
  MachineAttention.store(true);
}

// The handler is already reset to the default, which the signal raised again then takes.
void OnEnding(int signal) {
  ReleasePttFromSignalHandler();
  WriteOutHeldConsoleOnce();
  RestoreTerminal();
  std::raise(signal);
}

// The transmitter is released before the stop and stays released after it, until the
// program next changes RTS. The held console is not written here: the process goes on and
// writes it itself.
void OnStop(int) {
  ReleasePttFromSignalHandler();
  LeaveRawTerminalForAStop();
  std::raise(SIGSTOP);
  ReturnToRawTerminalAfterAStop();
}

void Handle(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

// The release and the terminal are not interrupted by another signal's handler.
void HandleWithAllBlocked(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}
}  // namespace

void CatchHostSignals() {
  // No SA_RESTART: a blocked read or write gives way to the break.
  for (int s : {SIGINT, SIGTERM, SIGHUP}) Handle(s, OnBreak, 0);
  for (int s : {SIGPIPE, SIGXFSZ}) Handle(s, SIG_IGN, 0);
  for (int s : EndingSignals) HandleWithAllBlocked(s, OnEnding, SA_RESETHAND);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) HandleWithAllBlocked(s, OnEnding, SA_RESETHAND);
  // A stop and the continue after it are no event for the program: its calls go on.
  for (int s : StoppingSignals) HandleWithAllBlocked(s, OnStop, SA_RESTART);
}

void ReserveStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one; reads of 0 and writes of 1 and 2 fail with EBADF.
    int held = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (held != fd && held >= 0) close(held);
  }
}

}  // namespace pc
