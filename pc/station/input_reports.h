#pragma once
// What the station says on standard error about the receiver's audio: an input that carries
// no signal.
#include <string>

#include "pc/modem/modem.h"

namespace pc {

// The line (without "veska: " and its end) for an input, named as given, that carries no signal.
std::string QuietLine(const std::string& input, const InputQuiet& quiet);

}  // namespace pc
