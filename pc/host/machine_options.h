#pragma once
#include <string>
#include <vector>

#include "pc/machine/machine.h"

namespace pc {

struct CommandLineSplit {
  MachineOptions options;
  std::vector<std::string> programArguments;
  bool showHelp = false;
};

// Takes the machine options (those beginning with "--") from the front of argv; the
// rest is the program's own command line. False with `error` set on a wrong option.
bool ParseMachineOptions(int argc, char** argv, CommandLineSplit& split, std::string& error);
const char* MachineHelpText();
bool ParseStartTime(const std::string& text, CivilTime& time);

}  // namespace pc
