#pragma once
// The transmitter's key on a real serial port: one modem-control line of a host tty (RTS
// or DTR, as radio interfaces on USB serial adapters take it) follows the UART's RTS.
#include <string>

namespace pc {

// A real serial port whose modem-control line follows the UART's RTS: the transmitter's key.
struct PttBinding {
  enum class Line { Rts, Dtr };
  std::string device;   // "" for none
  Line line = Line::Rts;
  bool invert = false;  // the line is asserted while RTS is off
};

// The modem-control request made on the port (TIOCMGET, TIOCMBIS, TIOCMBIC with TIOCM_
// bits); ioctl unless a test records the requests instead.
using ModemLinesRequest = int (*)(int fd, unsigned long request, int* bits);
extern ModemLinesRequest RequestModemLines;
// Whether the port's last close drops its modem-control lines (termios HUPCL); false when
// the port refuses. termios unless a test records the requests instead.
using HangUpRequest = bool (*)(int fd, bool hangUpOnClose);
extern HangUpRequest SetHangUpOnClose;

class SerialPtt {
 public:
  SerialPtt() = default;
  // Releases the line and closes the port, also for a machine given up without Finish.
  ~SerialPtt();
  SerialPtt(const SerialPtt&) = delete;
  SerialPtt& operator=(const SerialPtt&) = delete;

  // Opens the device, makes sure it has modem-control lines, and releases the line that the
  // open raised; false with a one-line `error` when it cannot.
  bool Open(const PttBinding& binding, std::string& error);
  // Keys the transmitter while RTS is on and releases it while RTS is off. False with a
  // one-line `error` the first time the port refuses; the line is then released as far
  // as the port lets it, and later changes are not tried.
  bool FollowRts(bool rts, std::string& error);
  // Releases the line and closes the port; again and again if need be.
  void Close();
  bool isOpen() const { return fd_ >= 0; }
  bool keyed() const { return keyed_; }

 private:
  bool SetKeyed(bool keyed);

  int fd_ = -1;
  int lineBit_ = 0;
  bool invert_ = false;
  bool keyed_ = false;
  bool failed_ = false;
  std::string device_;
};

// For the handler of a signal that ends or stops the process: releases the line of the
// port that is open, with one request and nothing else. The object still counts the line
// as it was: the program's next change of RTS is made on the port as ever.
void ReleasePttFromSignalHandler();

}  // namespace pc
