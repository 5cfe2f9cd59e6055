#pragma once
#include <span>
#include <string>
#include <vector>

#include "pc/machine/machine.h"

namespace pc {

struct CommandLineSplit {
  MachineOptions options;
  std::vector<std::string> programArguments;
  bool showHelp = false;
};

// Whether an option's value names a file that no output may overwrite.
enum class NamesFile {
  No,
  Always,
  UnlessLiveSound,                 // pulse[:NAME] is a PulseAudio device
  UnlessStandardInputOrLiveSound,  // "-" is standard input
};

// One machine option: it drives the parse, the help and the same-file check.
struct MachineOption {
  const char* name;
  const char* placeholder;  // the value's name in the help; nullptr for a switch, which takes none
  const char* help;         // the help's lines, separated by '\n'
  // Takes the value ("" for a switch) into the split; false with `error` set. nullptr
  // for "--", which ends the machine options.
  bool (*take)(const MachineOption& option, const std::string& value, CommandLineSplit& split, std::string& error);
  std::string MachineOptions::*text = nullptr;  // the field that keeps the value as given
  NamesFile file = NamesFile::No;              // what `text` names
};

// Every machine option, in the order of the help.
std::span<const MachineOption> MachineOptionTable();

// Takes the machine options (those beginning with "--") from the front of argv; the
// rest is the program's own command line. False with `error` set on a wrong option.
bool ParseMachineOptions(int argc, char** argv, CommandLineSplit& split, std::string& error);
const char* MachineHelpText();
bool ParseStartTime(const std::string& text, CivilTime& time);

}  // namespace pc
