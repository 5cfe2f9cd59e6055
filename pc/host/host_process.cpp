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
void OnBreak(int) {
  PendingBreaks.fetch_add(1);
  AudioSource::EndStreams();
  MachineAttention.store(true);
}

void OnFatal(int signal) {
  ReleasePttFromSignalHandler();
  WriteOutHeldConsoleOnce();
  RestoreTerminal();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void Handle(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}
}  // namespace

void CatchHostSignals() {
  // No SA_RESTART: a blocked read or write gives way to the break.
  for (int s : {SIGINT, SIGTERM, SIGHUP}) Handle(s, OnBreak, 0);
  for (int s : {SIGPIPE, SIGXFSZ}) Handle(s, SIG_IGN, 0);
  for (int s : {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) Handle(s, OnFatal, SA_RESETHAND);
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
