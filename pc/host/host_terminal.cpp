/*
 * Switches one terminal between its saved mode and raw mode; rawFd, -1 outside raw mode, turns the
 * restoring calls into no-ops when there is nothing to restore.
 */
#include "pc/host/host_terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace pc {
namespace {
termios savedMode, rawMode;
int rawFd = -1;
}  // namespace

bool EnterRawTerminal(int fd) {
  if (rawFd >= 0) return true;
  if (!isatty(fd) || tcgetattr(fd, &savedMode) != 0) return false;
  termios raw = savedMode;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  // With both at 0, a read returns at once even when nothing is typed.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return false;
  rawMode = raw;
  rawFd = fd;
  static bool registered = false;
  if (!registered) {
    std::atexit(RestoreTerminal);
    registered = true;
  }
  return true;
}

void RestoreTerminal() {
  if (rawFd < 0) return;
  tcsetattr(rawFd, TCSANOW, &savedMode);
  rawFd = -1;
}

void LeaveRawTerminalForAStop() {
  // rawFd stays set, so ReturnToRawTerminalAfterAStop knows to go raw again.
  if (rawFd >= 0) tcsetattr(rawFd, TCSANOW, &savedMode);
}

void ReturnToRawTerminalAfterAStop() {
  if (rawFd >= 0) tcsetattr(rawFd, TCSANOW, &rawMode);
}

}  // namespace pc
