#include "pc/station/machine_options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "pc/dos/command_tail.h"
#include "pc/modem/front_end.h"
#include "pc/host/pulse/pulse_address.h"
#include "platform/pic.h"

namespace pc {
namespace {
constexpr unsigned long MinimumRawRate = 8000;
constexpr unsigned long MaximumRawRate = 384000;
constexpr unsigned long MostInstructionsPerClock = 1000;

bool ParseUnsigned(const std::string& text, int base, unsigned long max, unsigned long& value) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c)) || (base == 10 && !std::isdigit(static_cast<unsigned char>(c)))) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoul(text.c_str(), &end, base);
  return errno == 0 && *end == '\0' && value <= max;
}

bool ParseModem(const std::string& text, MachineOptions& options) {
  size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  std::string base = text.substr(0, comma);
  if (base.size() > 2 && base[0] == '0' && (base[1] == 'x' || base[1] == 'X')) base = base.substr(2);
  if (!base.empty() && base.back() == 'h') base.pop_back();
  unsigned long io, irq;
  if (!ParseUnsigned(base, 16, 0xFFF8, io) || !ParseUnsigned(text.substr(comma + 1), 10, 15, irq)) return false;
  // The modem goes only on a line that the program can serve.
  if (FindIrqLine(static_cast<int32_t>(irq)) == nullptr) return false;
  options.modemBase = static_cast<uint16_t>(io);
  options.modemIrq = static_cast<uint8_t>(irq);
  return true;
}
// DEVICE[:rts|:dtr][:invert]. A device's own name may hold colons (the names under
// /dev/serial/by-path do), so only a known word at the end is a suffix; an unknown one
// is refused unless the whole text names a file.
bool ParsePtt(const std::string& text, PttBinding& binding, std::string& error) {
  const std::string wanted = "--ptt wants DEVICE[:rts|:dtr][:invert]; got '" + text + "'";
  PttBinding parsed;
  std::string device = text;
  bool lineGiven = false;
  for (size_t colon; (colon = device.rfind(':')) != std::string::npos;) {
    const std::string word = device.substr(colon + 1);
    if (word == "invert" && !parsed.invert && !lineGiven) {
      parsed.invert = true;
    } else if ((word == "rts" || word == "dtr") && !lineGiven) {
      parsed.line = word == "rts" ? PttBinding::Line::Rts : PttBinding::Line::Dtr;
      lineGiven = true;
    } else {
      struct stat st {};
      if (word.find('/') != std::string::npos || ::stat(device.c_str(), &st) == 0) break;
      error = wanted;
      return false;
    }
    device.erase(colon);
  }
  if (device.empty()) {
    error = wanted;
    return false;
  }
  parsed.device = device;
  binding = parsed;
  return true;
}

// Two names of one file: the same inode, or for a file not made yet the same place.
// Character devices (/dev/null) may take any number of outputs.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  bool hasA = ::stat(a.c_str(), &sa) == 0, hasB = ::stat(b.c_str(), &sb) == 0;
  if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && !S_ISCHR(sa.st_mode);
  if (hasA != hasB) return false;
  std::error_code ignored;
  return std::filesystem::weakly_canonical(std::filesystem::absolute(a, ignored), ignored) ==
         std::filesystem::weakly_canonical(std::filesystem::absolute(b, ignored), ignored);
}

// ---- How each option takes its value --------------------------------------------------

bool TakeText(const MachineOption& option, const std::string& value, CommandLineSplit& split, std::string&) {
  split.options.*option.text = value;
  return true;
}

bool TakeCommand(const MachineOption& option, const std::string& value, CommandLineSplit& split, std::string& error) {
  split.options.*option.text = value;
  if (value.empty()) {
    error = std::string(option.name) + " wants a command for the shell";
    return false;
  }
  return true;
}

bool TakeModem(const MachineOption& option, const std::string& value, CommandLineSplit& split, std::string& error) {
  if (!ParseModem(value, split.options)) {
    error = std::string(option.name) +
            " wants BASE,IRQ with a hexadecimal I/O base and IRQ 2, 3, 4, 5, 7 or 9, e.g. 3F8,4; got '" + value + "'";
    return false;
  }
  return true;
}

bool TakeRate(const MachineOption& option, const std::string& value, CommandLineSplit& split, std::string& error) {
  unsigned long rate;
  if (!ParseUnsigned(value, 10, MaximumRawRate, rate) || rate < MinimumRawRate) {
    error = std::string(option.name) + " wants a sample rate from 8000 to 384000 Hz; got '" + value + "'";
    return false;
  }
  split.options.rawAudioRate = static_cast<uint32_t>(rate);
  return true;
}

bool TakeConverter(const MachineOption& option, const std::string& value, CommandLineSplit& split, std::string& error) {
  if (!FindFrontEnd(value)) {
    std::string names;
    for (const std::string& name : FrontEndNames()) names += (names.empty() ? "" : " or ") + name;
    error = std::string(option.name) + " wants " + names + "; got '" + value + "'";
    return false;
  }
  split.options.*option.text = value;
  return true;
}

bool TakePtt(const MachineOption&, const std::string& value, CommandLineSplit& split, std::string& error) {
  return ParsePtt(value, split.options.ptt, error);
}

bool TakeEventsVerbose(const MachineOption&, const std::string&, CommandLineSplit& split, std::string&) {
  split.options.eventsVerbose = true;
  return true;
}

bool TakeStartTime(const MachineOption& option, const std::string& value, CommandLineSplit& split, std::string& error) {
  CivilTime t;
  if (!ParseStartTime(value, t)) {
    error = std::string(option.name) +
            " wants YYYY-MM-DDTHH:MM or YYYY-MM-DDTHH:MM:SS between 1980 and 2099; got '" + value + "'";
    return false;
  }
  split.options.startTime = t;
  return true;
}

bool TakeInstructionsPerClock(const MachineOption& option, const std::string& value, CommandLineSplit& split,
                              std::string& error) {
  unsigned long count;
  if (!ParseUnsigned(value, 10, MostInstructionsPerClock, count) || count == 0) {
    error = std::string(option.name) + " wants a whole number from 1 to " + std::to_string(MostInstructionsPerClock) +
            "; got '" + value + "'";
    return false;
  }
  split.options.instructionsPerClock = static_cast<uint32_t>(count);
  return true;
}

bool TakeHelp(const MachineOption&, const std::string&, CommandLineSplit& split, std::string&) {
  split.showHelp = true;
  return true;
}

constexpr MachineOption Options[] = {
    {"--modem", "BASE,IRQ",
     "where the HamComm modem's UART is plugged in:\n"
     "hexadecimal I/O base and IRQ 2, 3, 4, 5, 7 or 9\n"
     "(default 3F8,4)",
     TakeModem},
    {"--audio", "FILE",
     "the receiver's audio: a sound file (WAV, FLAC, ... at\n"
     "8 kHz or more, first channel), or - for raw signed\n"
     "16-bit little-endian mono on standard input, or\n"
     "pulse[:SOURCE] to record live from PulseAudio (its\n"
     "default source, or SOURCE, e.g. a sink's monitor)",
     TakeText, &MachineOptions::audioPath, NamesFile::UnlessStandardInputOrLiveSound},
    {"--rate", "N",
     "sample rate of raw audio on standard input or recorded\n"
     "from PulseAudio (default 22050)",
     TakeRate},
    {"--converter", "KIND",
     "what turns the audio into DSR edges: filter (default), a\n"
     "bank of tone filters that makes edges only while one\n"
     "tone clearly leads; or hamcomm, the HamComm converter's\n"
     "comparator, an edge at every zero crossing",
     TakeConverter, &MachineOptions::frontEnd},
    {"--tx-audio", "FILE",
     "write TxD, the transmitter's audio input, as a WAV\n"
     "file; pulse[:SINK] plays it live through PulseAudio\n"
     "instead",
     TakeText, &MachineOptions::txAudioPath, NamesFile::UnlessLiveSound},
    {"--speaker-audio", "FILE",
     "write the PC speaker as a WAV file; pulse[:SINK] plays\n"
     "it live through PulseAudio instead",
     TakeText, &MachineOptions::speakerAudioPath, NamesFile::UnlessLiveSound},
    {"--trace", "FILE",
     "write RTS, DTR, speaker, UART divisor, parallel port,\n"
     "vector and --ptt line changes with their virtual time\n"
     "in milliseconds",
     TakeText, &MachineOptions::tracePath, NamesFile::Always},
    {"--printer", "PATH",
     "what LPT1 prints to (a file or a device); without it\n"
     "every print fails as a printer that is not ready",
     TakeText, &MachineOptions::printerPath, NamesFile::Always},
    {"--lpt-exec", "COMMAND",
     "run /bin/sh -c COMMAND at every change of the parallel\n"
     "port's data lines, the new byte in VESKA_LPT (decimal)",
     TakeCommand, &MachineOptions::lptCommand},
    {"--on-call", "COMMAND",
     "run /bin/sh -c COMMAND for every handled call, with\n"
     "VESKA_CALL, VESKA_COMMENT (UTF-8), VESKA_TIME (its\n"
     "ISO 8601 date and time) and VESKA_HELD_BACK (1 when\n"
     "the repeat lock held the call back, else 0)",
     TakeCommand, &MachineOptions::callCommand},
    {"--ptt", "DEVICE[:rts|:dtr][:invert]",
     "key a transmitter on a real serial port: that line (rts\n"
     "unless given) follows the UART's RTS; with invert it is\n"
     "asserted while RTS is off. Released at every stop; the\n"
     "run then keeps to the wall clock",
     TakePtt},
    {"--events", "FILE",
     "append one JSON object a line for every handled call:\n"
     "its virtual time, call, comment, reactions and whether\n"
     "the repeat lock held it back (a FIFO too, read live)",
     TakeText, &MachineOptions::eventsPath, NamesFile::Always},
    {"--events-verbose", nullptr,
     "with --events: also every change of RTS, the speaker\n"
     "and the parallel port's data byte",
     TakeEventsVerbose},
    {"--start-time", "YYYY-MM-DDTHH:MM[:SS]",
     "date and time of the virtual clock at start\n"
     "(default: now)",
     TakeStartTime},
    {"--program", "FILE.COM",
     "run this DOS .COM (build/VESKA.COM) on an emulated 386\n"
     "instead of the linked-in program; its IN and OUT, INT 21h\n"
     "and INT 16h reach the same chips, DOS and BIOS. Refuses\n"
     "--events and --on-call",
     TakeText, &MachineOptions::programPath, NamesFile::Always},
    {"--instructions-per-clock", "N",
     "with --program: the instructions the CPU runs per timer\n"
     "clock (1.19 MHz), its only measure of time (default 8)",
     TakeInstructionsPerClock},
    {"--machine-help", nullptr, "show this text", TakeHelp},
    {"--", nullptr, "ends the machine options", nullptr},
};

static_assert(std::ranges::all_of(Options, [](const MachineOption& option) {
                bool keepsText = option.take == TakeText || option.take == TakeCommand || option.take == TakeConverter;
                return option.text != nullptr || (!keepsText && option.file == NamesFile::No);
              }),
              "an option that keeps its value as given, or names a file, has its field");

// No output may overwrite the audio or another output. Live sound is no file: any
// number of streams may go to one PulseAudio device.
bool OutputsApart(const MachineOptions& options, std::string& error) {
  std::vector<std::pair<const char*, std::string>> files;
  for (const MachineOption& option : Options) {
    if (option.file == NamesFile::No) continue;
    const std::string& path = options.*option.text;
    if (path.empty()) continue;
    if (option.file != NamesFile::Always && IsPulseAddress(path)) continue;
    if (option.file == NamesFile::UnlessStandardInputOrLiveSound && path == "-") continue;
    for (const auto& [earlierName, earlierPath] : files) {
      if (SameFile(path, earlierPath)) {
        error = std::string(option.name) + " " + path + " names the same file as " + earlierName + " " + earlierPath;
        return false;
      }
    }
    files.emplace_back(option.name, path);
  }
  return true;
}

const MachineOption* FindOption(const std::string& name) {
  for (const MachineOption& option : Options)
    if (name == option.name) return &option;
  return nullptr;
}

// The help's column where an option's description starts; a longer name and placeholder
// stand on a line of their own.
constexpr size_t HelpColumn = 24;
constexpr size_t HelpGap = 2;  // at least this many blanks before the description

std::string OptionHelp(const MachineOption& option) {
  std::string text = std::string("  ") + option.name;
  if (option.placeholder) text += std::string(" ") + option.placeholder;
  if (text.size() + HelpGap > HelpColumn)
    text += "\n" + std::string(HelpColumn, ' ');
  else
    text.append(HelpColumn - text.size(), ' ');
  for (const char* c = option.help; *c; ++c) {
    text += *c;
    if (*c == '\n') text.append(HelpColumn, ' ');
  }
  return text + "\n";
}

std::string BuildHelpText() {
  std::string text = "Machine options of the virtual PC, given before the program's own arguments:\n";
  for (const MachineOption& option : Options) text += OptionHelp(option);
  return text +
         "Commands run beside the station, one at a time in order, their output on\n"
         "standard error; one that fails is told there and the station goes on. At the\n"
         "end veska waits for the commands still queued; a break ends that wait.\n"
         "At the end of a sound file a key is pressed one second later, or once the alarm,\n"
         "hold, pulse and any send are over, which ends receiving.\n"
         "Live sound (pulse, or pulse:NAME; a file called pulse is ./pulse) plays as the\n"
         "virtual time runs: the run then keeps to the wall clock, or to the live audio.\n"
         "Exit code 2: a wrong machine option, an unreadable sound file, an output onto\n"
         "the sound file or onto another output, more than 255 words for the program, a\n"
         "trace, events or sound file that could not be written, a --ptt device that is\n"
         "no serial port with modem-control lines or that fails, no PulseAudio server,\n"
         "sink or source to use, or a PulseAudio stream that failed; with --program a\n"
         "file that is no .COM, a CPU exception, an unknown DOS or BIOS function, or a\n"
         "jump to where no code is.\n";
}

}  // namespace

bool ParseStartTime(const std::string& text, CivilTime& t) {
  int y, mo, d, h, mi, s = 0;
  char tail = 0;
  int n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
  if (n != 5 && n != 6) return false;
  if (n == 5 && text.size() != 16) return false;
  static const int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1980 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > monthDays[mo - 1] || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo == 2 && d == 29 && !leap) return false;
  t = CivilTime{y, mo, d, h, mi, s};
  return true;
}

std::span<const MachineOption> MachineOptionTable() { return Options; }

bool ParseMachineOptions(int argc, char** argv, CommandLineSplit& split, std::string& error) {
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) break;
    const MachineOption* option = FindOption(arg);
    if (option == nullptr) {
      error = "unknown machine option '" + arg + "' (see --machine-help)";
      return false;
    }
    if (option->take == nullptr) {
      ++i;
      break;
    }
    std::string value;
    if (option->placeholder) {
      if (i + 1 >= argc) {
        error = "machine option " + arg + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    if (!option->take(*option, value, split, error)) return false;
  }
  for (; i < argc; ++i) split.programArguments.push_back(argv[i]);
  size_t words = CommandTailWords(split.programArguments).size();
  if (words > MostCommandWords) {
    error = "the program's command line has " + std::to_string(words) + " words; a DOS program takes at most " +
            std::to_string(MostCommandWords);
    return false;
  }
  if (split.options.eventsVerbose && split.options.eventsPath.empty()) {
    error = "--events-verbose needs --events FILE";
    return false;
  }
  if (split.options.instructionsPerClock && split.options.programPath.empty()) {
    error = "--instructions-per-clock needs --program FILE.COM";
    return false;
  }
  // The call notes behind them come from the linked-in program's own calls.
  const std::pair<const char*, const std::string*> callNotes[] = {{"--events", &split.options.eventsPath},
                                                                   {"--on-call", &split.options.callCommand}};
  for (const auto& [name, given] : callNotes) {
    if (!split.options.programPath.empty() && !given->empty()) {
      error = std::string(name) + " cannot apply to --program: a .COM tells the machine nothing of its calls";
      return false;
    }
  }
  return OutputsApart(split.options, error);
}

const char* MachineHelpText() {
  static const std::string text = BuildHelpText();
  return text.c_str();
}

}  // namespace pc
