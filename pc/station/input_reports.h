#pragma once
// What the station says on standard error about the receiver's audio: an input that carries
// no signal, and with --level its level second by second.
#include <string>

#include "pc/modem/modem.h"

namespace pc {

// The line (without "veska: " and its end) for an input, named as given, that carries no signal.
std::string QuietLine(const std::string& input, const InputQuiet& quiet);

// The level line of a second (without "veska: " and its end).
std::string LevelLine(const LevelSecond& second);

// The level lines on standard error: on a terminal one line, written over in place each
// second; elsewhere a line each.
class LevelDisplay {
 public:
  LevelDisplay();
  void Show(const LevelSecond& second);
  // Ends the line written in place.
  void End();

 private:
  const bool inPlace_;
  bool shownInPlace_ = false;
};

}  // namespace pc
