#include "pc/host/serial_ptt.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace pc {
namespace {
int SystemModemLines(int fd, unsigned long request, int* bits) { return ::ioctl(fd, request, bits); }

bool SystemHangUpOnClose(int fd, bool hangUp) {
  termios settings {};
  if (::tcgetattr(fd, &settings) != 0) return false;
  if (((settings.c_cflag & HUPCL) != 0) == hangUp) return true;
  if (hangUp) settings.c_cflag |= HUPCL;
  else settings.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

// What a signal's handler needs, kept apart from the object: the descriptor is
// published last and withdrawn first.
volatile std::sig_atomic_t signalFd = -1;
unsigned long signalReleaseRequest = TIOCMBIC;
int signalReleaseBits = 0;

std::string Reason(int error) { return std::strerror(error); }
}  // namespace

ModemLinesRequest RequestModemLines = SystemModemLines;
HangUpRequest SetHangUpOnClose = SystemHangUpOnClose;

SerialPtt::~SerialPtt() { Close(); }

bool SerialPtt::Open(const PttBinding& binding, std::string& error) {
  Close();
  device_ = binding.device;
  lineBit_ = binding.line == PttBinding::Line::Dtr ? TIOCM_DTR : TIOCM_RTS;
  invert_ = binding.invert;
  failed_ = false;
  const std::string what = "--ptt " + device_ + ": ";
  int fd = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = what + Reason(errno);
    return false;
  }
  int lines = 0;
  if (RequestModemLines(fd, TIOCMGET, &lines) != 0) {
    error = what + "not a serial port with modem-control lines (" + Reason(errno) + ")";
    ::close(fd);
    return false;
  }
  // The last close of a tty drops both lines as a hang-up, which would key an interface
  // that keys on a dropped line, after the station has gone.
  if (invert_ && !SetHangUpOnClose(fd, false)) {
    error = what + "cannot keep the line released after the close (" + Reason(errno) + ")";
    ::close(fd);
    return false;
  }
  fd_ = fd;
  // Opening a tty raises DTR and RTS: the transmitter must not stay keyed by that.
  if (!SetKeyed(false)) {
    error = what + "cannot release the line (" + Reason(errno) + ")";
    fd_ = -1;
    ::close(fd);
    return false;
  }
  signalReleaseRequest = invert_ ? TIOCMBIS : TIOCMBIC;
  signalReleaseBits = lineBit_;
  signalFd = fd_;
  return true;
}

bool SerialPtt::SetKeyed(bool keyed) {
  int bits = lineBit_;
  const bool assert = keyed != invert_;
  if (RequestModemLines(fd_, assert ? TIOCMBIS : TIOCMBIC, &bits) != 0) return false;
  keyed_ = keyed;
  return true;
}

bool SerialPtt::FollowRts(bool rts, std::string& error) {
  if (fd_ < 0 || failed_) return true;
  if (SetKeyed(rts)) return true;
  error = "--ptt " + device_ + ": cannot " + (rts ? "key" : "release") + " the transmitter (" + Reason(errno) + ")";
  failed_ = true;
  if (rts) SetKeyed(false);
  return false;
}

void SerialPtt::Close() {
  if (fd_ < 0) return;
  signalFd = -1;
  SetKeyed(false);
  ::close(fd_);
  fd_ = -1;
}

void ReleasePttFromSignalHandler() {
  const int fd = signalFd;
  if (fd < 0) return;
  int bits = signalReleaseBits;
  RequestModemLines(fd, signalReleaseRequest, &bits);
}

}  // namespace pc
