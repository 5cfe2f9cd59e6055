/*
 * Turns the command line into the virtual PC's options and the words left for the program. One
 * table, Options, drives the parsing, both help texts and the check for clashing files: an entry
 * names the function that takes its value and, where the text is kept as given, the field it goes
 * to. ParseMachineOptions reads the words first and checks options against each other only
 * afterwards, since an option may stand before or after the one it depends on. The first failure
 * ends the parse with `error` set, and the split may by then be partly filled.
 */
#include "pc/station/machine_options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "codec/tone_tables.h"
#include "pc/chips/parallel_port.h"
#include "pc/chips/pic8259.h"
#include "pc/chips/pit8253.h"
#include "pc/chips/speaker_gate.h"
#include "pc/chips/uart8250.h"
#include "pc/dos/command_tail.h"
#include "pc/events/mqtt/mqtt_address.h"
#include "pc/modem/front_end.h"
#include "pc/host/alsa/alsa_address.h"
#include "pc/host/pulse/pulse_address.h"
#include "platform/pic.h"
#include "platform/platform.h"

namespace pc {
namespace {
constexpr unsigned long MinimumRawRate = 8000;
constexpr unsigned long MaximumRawRate = 384000;
constexpr unsigned long MostInstructionsPerClock = 1000;
constexpr unsigned long MostChannels = 32;
constexpr unsigned long MostRecordSeconds = 3600;
constexpr unsigned long MostRecordKeepDays = 36500;
// Even with the largest unit, G, this stays just under 2^62 bytes, so the product in
// TakeRecordMaxSize fits into 64 bits.
constexpr unsigned long MostRecordSize = 0xFFFFFFFF;  // in the unit given
constexpr uint64_t BytesPerKilobyte = 1024;

// Takes digits of the base and nothing else. The characters are checked before strtoul sees them,
// because strtoul would also accept leading blanks, a sign or, in base 16, a 0x prefix. A number
// above `max` has already been written to `value` when the result is false, so a caller may use
// `value` only on true.
bool ParseUnsigned(const std::string& text, int base, unsigned long max, unsigned long& value) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c)) || (base == 10 && !std::isdigit(static_cast<unsigned char>(c)))) return false;
  // strtoul reports an overflow through errno and does not clear it on success. Where unsigned
  // long has 32 bits, an overflowing number comes back as 0xFFFFFFFF, which MostRecordSize would
  // admit; only errno tells the two apart.
  errno = 0;
  char* end = nullptr;
  value = std::strtoul(text.c_str(), &end, base);
  return errno == 0 && *end == '\0' && value <= max;
}

// The base is read as hexadecimal however it is written: 3F8, 0x3F8 and 3F8h give the same port.
// Both options are written only after both numbers and the IRQ line have passed, so a refused text
// leaves them as they were.
bool ParseModem(const std::string& text, MachineOptions& options) {
  size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  std::string base = text.substr(0, comma);
  // ParseUnsigned refuses the x, so the prefix goes first. The size test leaves a bare "0x" whole,
  // and that is then refused.
  if (base.size() > 2 && base[0] == '0' && (base[1] == 'x' || base[1] == 'X')) base = base.substr(2);
  if (!base.empty() && base.back() == 'h') base.pop_back();
  unsigned long io, irq;
  // The highest base, FFF8, leaves eight ports up to FFFF, as many as an 8250 takes. Every IRQ up
  // to 15 gets past this line; FindIrqLine then narrows them to those the program serves.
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
  // Suffixes come off the right end, one a pass. For /dev/ttyS0:dtr:invert the first pass takes
  // invert, the second takes dtr, and the third finds no colon and leaves /dev/ttyS0.
  for (size_t colon; (colon = device.rfind(':')) != std::string::npos;) {
    const std::string word = device.substr(colon + 1);
    // Working from the right, invert may only come before a line has been taken. That keeps the
    // order DEVICE:line:invert: in DEVICE:invert:rts the word rts goes first, and invert then
    // falls through to the last branch.
    if (word == "invert" && !parsed.invert && !lineGiven) {
      parsed.invert = true;
    } else if ((word == "rts" || word == "dtr") && !lineGiven) {
      parsed.line = word == "rts" ? PttBinding::Line::Rts : PttBinding::Line::Dtr;
      lineGiven = true;
    } else {
      struct stat st {};
      // `device` still includes the word here. A slash in the word shows that the colon belongs to
      // a path, and a name that exists is taken whole; in both cases the loop ends and keeps the
      // rest as the device. Any other word counts as a wrong suffix.
      if (word.find('/') != std::string::npos || ::stat(device.c_str(), &st) == 0) break;
      error = wanted;
      return false;
    }
    device.erase(colon);
  }
  // An empty text ends up here, and so does one made of suffixes alone, such as ":rts".
  if (device.empty()) {
    error = wanted;
    return false;
  }
  parsed.device = device;
  // The caller's binding changes only now, so a refused text leaves an earlier --ptt untouched.
  binding = parsed;
  return true;
}

// Two names of one file: the same inode, or for a file not made yet the same place.
// Character devices (/dev/null) may take any number of outputs.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  bool hasA = ::stat(a.c_str(), &sa) == 0, hasB = ::stat(b.c_str(), &sb) == 0;
  // stat follows symbolic links, so a link and its target count as one file, and so do two hard
  // links to the same inode.
  if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && !S_ISCHR(sa.st_mode);
  // One name leads to a file and the other does not, so they cannot be the same file.
  if (hasA != hasB) return false;
  std::error_code ignored;
  // Neither name leads to a file yet, so the places are compared: out.wav and ./out.wav become the
  // same absolute path. weakly_canonical resolves the part of a path that exists and tidies the
  // rest, and the overloads with an error code report a failure there instead of throwing.
  return std::filesystem::weakly_canonical(std::filesystem::absolute(a, ignored), ignored) ==
         std::filesystem::weakly_canonical(std::filesystem::absolute(b, ignored), ignored);
}

// ---- How each option takes its value --------------------------------------------------

bool TakeText(const MachineOption& option, const std::string& value, CommandLineSplit& split, std::string&) {
  // `option.text` points to a member of the options, so this one function serves many entries of
  // the table, each with its own field. Any text is taken; an empty one reads as not given in the
  // later checks.
  split.options.*option.text = value;
  return true;
}

bool TakeCommand(const MachineOption& option, const std::string& value, CommandLineSplit& split, std::string& error) {
  split.options.*option.text = value;
  // An empty field is how later checks recognise a command that was not given, so an empty command
  // is refused rather than silently dropped.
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
  // This keeps ParseMachineOptions from moving the modem to the port in the program's own
  // arguments: an explicit --modem wins.
  split.modemGiven = true;
  return true;
}

bool TakeRate(const MachineOption& option, const std::string& value, CommandLineSplit& split, std::string& error) {
  unsigned long rate;
  // ParseUnsigned knows only an upper limit, so the lower one is tested here, and after it,
  // because `rate` has no value until the parse has succeeded.
  if (!ParseUnsigned(value, 10, MaximumRawRate, rate) || rate < MinimumRawRate) {
    error = std::string(option.name) + " wants a sample rate from 8000 to 384000 Hz; got '" + value + "'";
    return false;
  }
  split.options.rawAudioRate = static_cast<uint32_t>(rate);
  return true;
}

bool TakeConverter(const MachineOption& option, const std::string& value, CommandLineSplit& split, std::string& error) {
  // Checked now, so that ToneSetFits later finds the converter by a name already known. The
  // message lists what FrontEndNames returns rather than a fixed text.
  if (!FindFrontEnd(value)) {
    std::string names;
    for (const std::string& name : FrontEndNames()) names += (names.empty() ? "" : " or ") + name;
    error = std::string(option.name) + " wants " + names + "; got '" + value + "'";
    return false;
  }
  split.options.*option.text = value;
  return true;
}

bool TakeToneSet(const MachineOption& option, const std::string& value, CommandLineSplit& split, std::string& error) {
  if (!FindToneSet(value)) {
    std::string names;
    const std::vector<std::string> all = ToneSetNames();
    // The separator goes before each name but the first: three names a, b and c come out as "a, b
    // or c".
    for (size_t i = 0; i < all.size(); ++i) names += (i == 0 ? "" : i + 1 == all.size() ? " or " : ", ") + all[i];
    error = std::string(option.name) + " wants " + names + "; got '" + value + "'";
    return false;
  }
  split.options.*option.text = value;
  return true;
}

bool TakePtt(const MachineOption&, const std::string& value, CommandLineSplit& split, std::string& error) {
  // ParsePtt fills the binding and words its own message, so the table entry needs no text field.
  return ParsePtt(value, split.options.ptt, error);
}

// left, right or a channel's number from 1.
bool TakeChannel(const MachineOption& option, const std::string& value, CommandLineSplit& split, std::string& error) {
  // Channels are numbered from 1 in this function, which leaves 0 free to stand for every refused
  // value: no number, a zero, or one above MostChannels.
  unsigned long number = 0;
  if (value == "left") number = 1;
  else if (value == "right") number = 2;
  else if (!ParseUnsigned(value, 10, MostChannels, number) || number == 0) number = 0;
  if (number == 0) {
    error = std::string(option.name) + " wants left, right or a channel's number from 1 to " +
            std::to_string(MostChannels) + "; got '" + value + "'";
    return false;
  }
  // The command line counts channels from 1, the options from 0. The implied number of channels is
  // just enough to hold the choice: left and right both imply 2, while 1 implies 1 and 3 implies
  // 3.
  split.options.audioChannel = static_cast<uint32_t>(number - 1);
  // Left and right name the channels of a stereo stream.
  split.options.impliedChannels = std::max<uint32_t>(static_cast<uint32_t>(number), value == "left" ? 2 : 1);
  return true;
}

bool TakeChannels(const MachineOption& option, const std::string& value, CommandLineSplit& split, std::string& error) {
  unsigned long channels = 0;
  // Zero is refused because ChannelOptionsFit reads an audioChannels of 0 as --channels not given.
  if (!ParseUnsigned(value, 10, MostChannels, channels) || channels == 0) {
    error = std::string(option.name) + " wants a number of channels from 1 to " + std::to_string(MostChannels) +
            "; got '" + value + "'";
    return false;
  }
  split.options.audioChannels = static_cast<uint32_t>(channels);
  return true;
}

bool TakeRecordSeconds(const MachineOption& option, const std::string& value, CommandLineSplit& split,
                       std::string& error) {
  unsigned long seconds = 0;
  // Zero is a valid length here, unlike in --record-keep and --record-max-size, where it is
  // refused.
  if (!ParseUnsigned(value, 10, MostRecordSeconds, seconds)) {
    error = std::string(option.name) + " wants seconds from 0 to " + std::to_string(MostRecordSeconds) + "; got '" +
            value + "'";
    return false;
  }
  split.options.recordSeconds = static_cast<uint32_t>(seconds);
  return true;
}

bool TakeRecordKeep(const MachineOption& option, const std::string& value, CommandLineSplit& split, std::string& error) {
  unsigned long days = 0;
  if (!ParseUnsigned(value, 10, MostRecordKeepDays, days) || days == 0) {
    error = std::string(option.name) + " wants days from 1 to " + std::to_string(MostRecordKeepDays) + "; got '" +
            value + "'";
    return false;
  }
  split.options.recordKeepDays = static_cast<uint32_t>(days);
  return true;
}

// Bytes, or kilobytes, megabytes or gigabytes (of 1024) after K, M or G.
bool TakeRecordMaxSize(const MachineOption& option, const std::string& value, CommandLineSplit& split,
                       std::string& error) {
  constexpr std::pair<char, uint64_t> Units[] = {
      {'K', BytesPerKilobyte}, {'M', BytesPerKilobyte * BytesPerKilobyte}, {'G', BytesPerKilobyte * BytesPerKilobyte * BytesPerKilobyte}};
  std::string digits = value;
  uint64_t unit = 1;
  for (const auto& [letter, bytes] : Units) {
    // The letter may be upper or lower case. For 500M the M is cut off, `unit` becomes 1048576 and
    // the 500 left over makes 524288000 bytes; without a letter the unit stays 1.
    if (!digits.empty() && std::toupper(static_cast<unsigned char>(digits.back())) == letter) {
      digits.pop_back();
      unit = bytes;
    }
  }
  unsigned long size = 0;
  if (!ParseUnsigned(digits, 10, MostRecordSize, size) || size == 0) {
    error = std::string(option.name) + " wants a size in bytes, or with K, M or G, e.g. 500M; got '" + value + "'";
    return false;
  }
  // The size is widened before the multiplication, so the product has 64 bits even where unsigned
  // long has only 32.
  split.options.recordMaxBytes = uint64_t{size} * unit;
  return true;
}

// An option without a placeholder gets an empty value, which its function ignores. That --events
// or --mqtt is there as well is checked only once all words have been read.
bool TakeEventsVerbose(const MachineOption&, const std::string&, CommandLineSplit& split, std::string&) {
  split.options.eventsVerbose = true;
  return true;
}

bool TakeMqtt(const MachineOption& option, const std::string& value, CommandLineSplit& split, std::string& error) {
  MqttAddress address;
  // The parsed address is dropped: parsing serves to refuse a bad URL at once, and the option
  // keeps the text as given.
  if (!ParseMqttAddress(value, address, error)) return false;
  split.options.*option.text = value;
  return true;
}

bool TakeMqttRequired(const MachineOption&, const std::string&, CommandLineSplit& split, std::string&) {
  split.options.mqttRequired = true;
  return true;
}

bool TakeStation(const MachineOption& option, const std::string& value, CommandLineSplit& split, std::string& error) {
  // The message on a refused name is left to CheckStationName, so it does not name the option
  // here.
  if (!CheckStationName(value, error)) return false;
  split.options.*option.text = value;
  return true;
}

bool TakeLevel(const MachineOption&, const std::string&, CommandLineSplit& split, std::string&) {
  split.options.showLevel = true;
  return true;
}

bool TakeStartTime(const MachineOption& option, const std::string& value, CommandLineSplit& split, std::string& error) {
  CivilTime t;
  // Parsed into a local first, so a refused text leaves the start time as it was.
  if (!ParseStartTime(value, t)) {
    error = std::string(option.name) +
            " wants YYYY-MM-DDTHH:MM or YYYY-MM-DDTHH:MM:SS between 1980 and 2099; got '" + value + "'";
    return false;
  }
  split.options.startTime = t;
  return true;
}

bool TakeConsole(const MachineOption& option, const std::string& value, CommandLineSplit& split, std::string& error) {
  // The names are matched exactly; UTF-8 in capitals is refused.
  if (value == "dos") {
    split.options.consoleText = ConsoleText::DosBytes;
  } else if (value == "utf-8") {
    split.options.consoleText = ConsoleText::Utf8Lines;
  } else {
    error = std::string(option.name) + " wants dos or utf-8; got '" + value + "'";
    return false;
  }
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

// --machine-help comes here, while --help goes to TakeUsage. Parsing goes on after either, so a
// wrong word further along still fails the whole command line.
bool TakeHelp(const MachineOption&, const std::string&, CommandLineSplit& split, std::string&) {
  split.showHelp = true;
  return true;
}

bool TakeUsage(const MachineOption&, const std::string&, CommandLineSplit& split, std::string&) {
  split.showUsage = true;
  return true;
}

bool TakeVersion(const MachineOption&, const std::string&, CommandLineSplit& split, std::string&) {
  split.showVersion = true;
  return true;
}

using enum OptionGroup;

// The order counts: both helps list options as they stand here, and OutputsApart names the earlier
// entry as the file's first user. A null placeholder marks an option without a value. The last
// field, where given, replaces the description in the usage text. The entry "--" has no function,
// and that is how ParseMachineOptions recognises the end of the machine options. Line breaks in a
// description are indented by HelpEntry, so the texts hold no padding of their own.
constexpr MachineOption Options[] = {
    {"--modem", "BASE,IRQ",
     "where the HamComm modem's UART is plugged in:\n"
     "hexadecimal I/O base and IRQ 2, 3, 4, 5, 7 or 9\n"
     "(default 3F8,4)",
     TakeModem, nullptr, NamesFile::No, Receiver},
    {"--audio", "FILE",
     "the receiver's audio: a sound file (WAV, FLAC, ... at\n"
     "8 kHz or more, first channel), or - for raw signed\n"
     "16-bit little-endian mono on standard input, or\n"
     "pulse[:SOURCE] to record live from PulseAudio (its\n"
     "default source, or SOURCE, e.g. a sink's monitor), or\n"
     "alsa[:DEVICE] from ALSA (default, or DEVICE: hw:1,0)",
     TakeText, &MachineOptions::audioPath, NamesFile::UnlessStandardInputOrLiveSound, Receiver},
    {"--rate", "N",
     "sample rate of raw audio on standard input or recorded\n"
     "from PulseAudio or ALSA (default 22050)",
     TakeRate, nullptr, NamesFile::No, Receiver},
    {"--channel", "left|right|N",
     "the channel the receiver's audio is on (default: the\n"
     "first): of a sound file, or of a raw stream or live\n"
     "recording, which then holds --channels interleaved",
     TakeChannel, nullptr, NamesFile::No, Receiver},
    {"--channels", "N",
     "how many channels a raw stream or live recording\n"
     "interleaves (default 1; with --channel, 2 for left\n"
     "or right and N for channel N)",
     TakeChannels, nullptr, NamesFile::No, Receiver},
    {"--converter", "KIND",
     "what turns the audio into DSR edges: filter (default),\n"
     "a bank of tone filters that makes edges only while one\n"
     "tone clearly leads; or hamcomm, the HamComm converter's\n"
     "comparator, an edge at every zero crossing",
     TakeConverter, &MachineOptions::frontEnd, NamesFile::No, Receiver},
    {"--tones", "NAME",
     "the five-tone set to listen for: zvei1 (default),\n"
     "zvei2, zvei3, dzvei, pzvei, ccir, eea or eia; the\n"
     "program gets each tone as the ZVEI-1 tone of the same\n"
     "digit. Only with the filter converter, not for a send",
     TakeToneSet, &MachineOptions::toneSet, NamesFile::No, Receiver},
    {"--level", nullptr,
     "show the audio's peak level in dBFS and whether a tone\n"
     "is heard, once a second of the audio, on standard error\n"
     "(in place on a terminal), to set the receiver's\n"
     "volume by",
     TakeLevel, nullptr, NamesFile::No, Receiver},
    {"--sirens", "FILE",
     "the siren tones heard after a call and their names, a\n"
     "line each as 675+1240 Feueralarm or 2600 Weckton (#\n"
     "begins a comment); replaces the built-in table",
     TakeText, &MachineOptions::sirensPath, NamesFile::Always, Receiver},
    {"--tx-audio", "FILE",
     "write TxD, the transmitter's audio input, as a WAV\n"
     "file; pulse[:SINK] plays it live through PulseAudio\n"
     "instead, alsa[:DEVICE] through ALSA",
     TakeText, &MachineOptions::txAudioPath, NamesFile::UnlessLiveSound, Outputs},
    {"--speaker-audio", "FILE",
     "write the PC speaker as a WAV file; pulse[:SINK] plays\n"
     "it live through PulseAudio instead, alsa[:DEVICE]\n"
     "through ALSA",
     TakeText, &MachineOptions::speakerAudioPath, NamesFile::UnlessLiveSound, Outputs},
    {"--trace", "FILE",
     "write RTS, DTR, speaker, UART divisor, parallel port,\n"
     "vector and --ptt line changes with their virtual time\n"
     "in milliseconds",
     TakeText, &MachineOptions::tracePath, NamesFile::Always, Outputs},
    {"--printer", "PATH",
     "what LPT1 prints to (a file or a device); without it\n"
     "every print fails as a printer that is not ready",
     TakeText, &MachineOptions::printerPath, NamesFile::Always, Outputs},
    {"--lpt-exec", "COMMAND",
     "run /bin/sh -c COMMAND at every change of the parallel\n"
     "port's data lines, the new byte in VESKA_LPT (decimal)",
     TakeCommand, &MachineOptions::lptCommand, NamesFile::No, Station},
    {"--on-call", "COMMAND",
     "run /bin/sh -c COMMAND for every handled call, with\n"
     "VESKA_CALL, VESKA_COMMENT (UTF-8), VESKA_TIME (its\n"
     "ISO 8601 date and time) and VESKA_HELD_BACK (1 when\n"
     "the repeat lock held the call back, else 0)",
     TakeCommand, &MachineOptions::callCommand, NamesFile::No, Station},
    {"--on-siren", "COMMAND",
     "run /bin/sh -c COMMAND for every siren answered, with\n"
     "VESKA_CALL (empty without a call before it),\n"
     "VESKA_SIREN (its name), VESKA_TONES (e.g. 675+1240)\n"
     "and VESKA_TIME",
     TakeCommand, &MachineOptions::sirenCommand, NamesFile::No, Station},
    {"--ptt", "DEVICE[:rts|:dtr][:invert]",
     "key a transmitter on a real serial port: that line (rts\n"
     "unless given) follows the UART's RTS; with invert it is\n"
     "asserted while RTS is off. Released at every stop; the\n"
     "run then keeps to the wall clock",
     TakePtt, nullptr, NamesFile::No, Station},
    {"--events", "FILE",
     "append one JSON object a line for every handled call:\n"
     "its virtual time, call, comment, reactions and whether\n"
     "the repeat lock held it back (a FIFO too, read live);\n"
     "and for every siren, answered and ended",
     TakeText, &MachineOptions::eventsPath, NamesFile::Always, Station},
    {"--events-verbose", nullptr,
     "with --events or --mqtt: also every change of RTS, the\n"
     "speaker and the parallel port's data byte",
     TakeEventsVerbose, nullptr, NamesFile::No, Station},
    {"--record-calls", "DIR",
     "write a WAV file of the receiver's audio for every\n"
     "call, handled or held back, into DIR (made if missing):\n"
     "from 1 s before its first tone until --record-seconds\n"
     "after it; the call's event names the file",
     TakeText, &MachineOptions::recordCallsPath, NamesFile::No, Station},
    {"--record-seconds", "N",
     "how long each recording goes on after its call\n"
     "(default 20)",
     TakeRecordSeconds, nullptr, NamesFile::No, Station},
    {"--record-keep", "DAYS",
     "delete recordings older than DAYS days",
     TakeRecordKeep, nullptr, NamesFile::No, Station},
    {"--record-max-size", "SIZE",
     "delete the oldest recordings while they take more than\n"
     "SIZE bytes (or K, M, G after the number: 500M)",
     TakeRecordMaxSize, nullptr, NamesFile::No, Station},
    {"--mqtt", "URL",
     "publish every event to an MQTT broker as well, as\n"
     "mqtt://HOST[:PORT][/BASE] (mqtts:// for TLS) gives it:\n"
     "on BASE/STATION/events (QoS 1), with a retained\n"
     "BASE/STATION/status online or offline; never waits\n"
     "for the broker, keeps what it has not taken",
     TakeMqtt, &MachineOptions::mqttUrl, NamesFile::No, Station},
    {"--mqtt-auth", "FILE",
     "the broker's user name (first line) and password\n"
     "(second line), from a file only its owner may read;\n"
     "without it VESKA_MQTT_USER and VESKA_MQTT_PASSWORD",
     TakeText, &MachineOptions::mqttAuthPath, NamesFile::No, Station},
    {"--mqtt-ca", "FILE",
     "the CA certificates that mqtts:// checks the broker\n"
     "against (default: the system's)",
     TakeText, &MachineOptions::mqttCaPath, NamesFile::No, Station},
    {"--mqtt-required", nullptr,
     "a broker that refuses the user name and password stops\n"
     "the station (exit code 2); without it the station goes\n"
     "on without the broker",
     TakeMqttRequired, nullptr, NamesFile::No, Station},
    {"--station", "NAME",
     "the station's name in the MQTT topics and events\n"
     "(default: the host name)",
     TakeStation, &MachineOptions::stationName, NamesFile::No, Station},
    {"--start-time", "YYYY-MM-DDTHH:MM[:SS]",
     "date and time of the virtual clock at start\n"
     "(default: now)",
     TakeStartTime, nullptr, NamesFile::No, Clock},
    {"--console", "dos|utf-8",
     "how standard output gets the console: dos (default),\n"
     "the program's code page 437 bytes as they are; utf-8,\n"
     "for a log reader: UTF-8, each line written whole as it\n"
     "ends, the spinner's turns left out",
     TakeConsole, nullptr, NamesFile::No, Outputs},
    {"--help", nullptr,
     "show this text (-h as the first word too)",
     TakeUsage, nullptr, NamesFile::No, ThisProgram},
    {"--version", nullptr, "show the version", TakeVersion, nullptr, NamesFile::No, ThisProgram},
    {"--program", "FILE.COM",
     "run this DOS .COM (build/VESKA.COM) on an emulated 386\n"
     "instead of the linked-in program; its IN and OUT, INT\n"
     "21h and INT 16h reach the same chips, DOS and BIOS.\n"
     "Refuses --events and --on-call",
     TakeText, &MachineOptions::programPath, NamesFile::Always, ThisProgram},
    {"--instructions-per-clock", "N",
     "with --program: the instructions the CPU runs per timer\n"
     "clock (1.19 MHz), its only measure of time (default 8)",
     TakeInstructionsPerClock, nullptr, NamesFile::No, ThisProgram},
    {"--machine-help", nullptr, "show this text", TakeHelp, nullptr, NamesFile::No, ThisProgram,
     "show the machine options alone"},
    {"--", nullptr, "ends the machine options", nullptr},
};

// Using a null member pointer would go wrong only at run time, when somebody gives the option.
// This turns a forgotten field into a compile error for the functions listed here and for
// OutputsApart, which reads the field of every entry that names a file. A new function that keeps
// its text belongs in the list.
static_assert(std::ranges::all_of(Options, [](const MachineOption& option) {
                bool keepsText = option.take == TakeText || option.take == TakeCommand || option.take == TakeConverter ||
                                 option.take == TakeToneSet;
                // An entry without a field passes only if its function is not in the list above
                // and it names no file.
                return option.text != nullptr || (!keepsText && option.file == NamesFile::No);
              }),
              "an option that keeps its value as given, or names a file, has its field");

// No output may overwrite the audio or another output. Live sound is no file: any
// number of streams may go to one PulseAudio or ALSA device.
bool OutputsApart(const MachineOptions& options, std::string& error) {
  // The files met so far, each with its option. Inputs such as --audio, --sirens and --program are
  // in the table too, so an output onto one of them is refused, and so are two inputs from one
  // file.
  std::vector<std::pair<const char*, std::string>> files;
  for (const MachineOption& option : Options) {
    if (option.file == NamesFile::No) continue;
    const std::string& path = options.*option.text;
    if (path.empty()) continue;
    // For an entry marked Always, pulse or alsa is an ordinary file name, so --trace pulse still
    // takes part in the comparison.
    if (option.file != NamesFile::Always && (IsPulseAddress(path) || IsAlsaAddress(path))) continue;
    // Only --audio carries this mark. For the other options "-" is a file of that name.
    if (option.file == NamesFile::UnlessStandardInputOrLiveSound && path == "-") continue;
    for (const auto& [earlierName, earlierPath] : files) {
      // The earlier option is named second: with one path for both, --trace is said to name the
      // same file as --audio.
      if (SameFile(path, earlierPath)) {
        error = std::string(option.name) + " " + path + " names the same file as " + earlierName + " " + earlierPath;
        return false;
      }
    }
    files.emplace_back(option.name, path);
  }
  return true;
}

// The options that shape the recordings need the folder, which needs audio to record.
bool RecordingOptionsFit(const CommandLineSplit& split, std::string& error) {
  const MachineOptions& options = split.options;
  if (options.recordCallsPath.empty()) {
    // The words given are searched, not the values, because a value equal to its default would
    // look as if it had not been given. The message names the first such word on the command line.
    // The prefix matches --record-calls too, so an empty DIR is refused here.
    for (const std::string& word : split.givenOptions) {
      if (word.rfind("--record-", 0) == 0) {
        error = word + " needs --record-calls DIR";
        return false;
      }
    }
    return true;
  }
  if (options.audioPath.empty()) {
    error = "--record-calls needs --audio: without the receiver's audio there is nothing to record";
    return false;
  }
  return true;
}

// A sound file tells its own number of channels; a raw stream or live recording has
// --channels of them, enough for the channel chosen.
bool ChannelOptionsFit(const MachineOptions& options, std::string& error) {
  const bool stream = options.audioPath == "-" || IsPulseAddress(options.audioPath) || IsAlsaAddress(options.audioPath);
  if (options.audioChannels != 0 && !stream) {
    error = "--channels is for raw audio on standard input or a live recording; a sound file tells its own";
    return false;
  }
  // The channel counts from 0 and the number of channels from 1, so equal values already lie
  // outside: --channel 3 with --channels 2 compares 2 with 2 and is refused. The message adds the
  // 1 back.
  if (options.audioChannels != 0 && options.audioChannel >= options.audioChannels) {
    error = "--channel " + std::to_string(options.audioChannel + 1) + " lies beyond --channels " +
            std::to_string(options.audioChannels);
    return false;
  }
  return true;
}

// Only the whole word matches, so neither an abbreviation nor --name=value is known. The pointer
// leads into the constant table and stays valid; nullptr means an unknown option.
const MachineOption* FindOption(const std::string& name) {
  for (const MachineOption& option : Options)
    if (name == option.name) return &option;
  return nullptr;
}

// The help's column where an option's description starts; a longer name and placeholder
// stand on a line of their own.
constexpr size_t HelpColumn = 24;
constexpr size_t HelpGap = 2;  // at least this many blanks before the description

// One entry of a help: the tag, then the description's lines from HelpColumn on.
std::string HelpEntry(const std::string& tag, const char* description) {
  std::string text = "  " + tag;
  // "  --speaker-audio FILE" has 22 characters, and with the gap of 2 it just reaches column 24,
  // so its description follows on the same line. "  --channel left|right|N" has 24 and gets a line
  // to itself.
  if (text.size() + HelpGap > HelpColumn)
    text += "\n" + std::string(HelpColumn, ' ');
  else
    text.append(HelpColumn - text.size(), ' ');
  for (const char* c = description; *c; ++c) {
    text += *c;
    // The blanks follow each line break, so continued lines start in the same column as the first.
    if (*c == '\n') text.append(HelpColumn, ' ');
  }
  return text + "\n";
}

std::string OptionTag(const MachineOption& option) {
  return option.placeholder ? std::string(option.name) + " " + option.placeholder : option.name;
}

// Lists the whole table, "--" included, in table order and with `help` in every case. That is why
// --machine-help has two texts: "show this text" is true only in this help, and the usage text
// takes the other one.
std::string BuildHelpText() {
  std::string text = "Machine options of the virtual PC, anywhere among the program's own arguments\n"
                     "(a lone -- ends them):\n";
  for (const MachineOption& option : Options) text += HelpEntry(OptionTag(option), option.help);
  return text +
         "Commands run beside the station, one at a time in order, their output on\n"
         "standard error; one that fails, or runs over 10 s and is killed, is told there\n"
         "and the station goes on. At the end veska waits up to 30 s for the commands\n"
         "still queued; a break ends that wait, but the data lines' last state still\n"
         "runs.\n"
         "At the end of a sound file a key is pressed one second later, or once the\n"
         "alarm, hold, pulse and any send are over, which ends receiving.\n"
         "Live sound (pulse, pulse:NAME, alsa or alsa:NAME; a file called pulse or alsa\n"
         "is ./pulse or ./alsa) plays as the virtual time runs: the run then keeps to\n"
         "the wall clock, or to the live audio.\n"
         "Exit code 2: a wrong machine option, an unreadable sound file, an output onto\n"
         "the sound file or onto another output, more than 255 words for the program, a\n"
         "trace, events or sound file that could not be written, a --ptt device that is\n"
         "no serial port with modem-control lines or that fails, no PulseAudio server,\n"
         "sink or source to use, no ALSA device of that name, a live stream that\n"
         "failed or stalled, an --mqtt-auth file that others may read, or with\n"
         "--mqtt-required a broker that refuses the user name and password; with\n"
         "--program a file that is no .COM, a CPU exception, an unknown DOS or BIOS\n"
         "function, or a jump to where no code is.\n";
}

// One section of the usage text. Its options are picked by their group, so an entry may stand
// anywhere in the table: --console comes late there but is listed with the outputs.
struct UsageGroup {
  OptionGroup group;
  const char* heading;
  const char* after;  // a note under the group's options; "" none
};
// Sections appear in this order. An option whose group is missing here would be left out of the
// usage text without any error, so a new group needs its line.
constexpr UsageGroup UsageGroups[] = {
    {Receiver, "The converter's port and the receiver's audio:\n",
     "  Without --modem the modem sits at the port and IRQ that IO-BASE,IRQ names\n"
     "  (3F8,4 when that names none, or ports of the mainboard's chips).\n"},
    {Outputs, "What the PC puts out:\n", ""},
    {Station, "A live station's links:\n", ""},
    {Clock, "The virtual clock:\n", ""},
    {ThisProgram, "Help and version:\n", ""},
};

std::string BuildUsageText() {
  std::string text =
      "Usage: veska [MACHINE OPTION]... IO-BASE,IRQ [/Pseconds] [/D] [SEQUENCE]\n"
      "       veska [MACHINE OPTION]... /h | /?\n"
      "       veska --help | -h | --version | --machine-help\n"
      "A five-tone selective-call station (ZVEI-1): the MS-DOS program runs on a\n"
      "virtual PC with the HamComm converter on a serial port. Its own texts are\n"
      "German, in code page 437.\n"
      "\n"
      "The program's own arguments:\n";
  // The program's own arguments are not in Options, so they are written out here and must be kept
  // up by hand. HelpEntry puts them into the same columns as the options below.
  text += HelpEntry("IO-BASE,IRQ",
                    "the port the converter is on, e.g. '$3f8,4' (quoted\n"
                    "for the shell): the base decimal, or hexadecimal\n"
                    "after $; IRQ 2, 3, 4, 5, 7 or 9. Alone it receives\n"
                    "until a key is pressed (Ctrl-C, SIGTERM and SIGHUP\n"
                    "count as one)");
  text += HelpEntry("SEQUENCE",
                    "send mode: sends the call once and ends, e.g. 04731;\n"
                    "repeated digits go out with the repeat tone");
  text += HelpEntry("/Pseconds",
                    "repeat lock: the same call again within it is not\n"
                    "handled again (0 to 3640; default 2)");
  text += HelpEntry("/D", "echoes every log line to the printer (LPT1)");
  text += HelpEntry("/h", "shows the converter and its wiring");
  text += HelpEntry("/?", "shows the program's own usage text (German)");
  text +=
      "\n"
      "Machine options set up the virtual PC: every word that begins with --,\n"
      "wherever it stands, up to a lone --; an unknown one is refused.\n";
  // The table is gone through once for each group, which keeps the options of a group in table
  // order.
  for (const UsageGroup& group : UsageGroups) {
    text += group.heading;
    for (const MachineOption& option : Options)
      if (option.group == group.group) text += HelpEntry(OptionTag(option), option.usageHelp ? option.usageHelp : option.help);
    text += group.after;
  }
  return text +
         "\n"
         "Exit codes: 0 normal end; 1 a wrong argument of the program; 2 a machine\n"
         "error (a wrong machine option, a sound file, an output, a device); any other,\n"
         "the DOS I/O error number of a failed console, file or printer operation.\n";
}

// ---- Where the modem sits without --modem ----------------------------------------------

constexpr char SwitchMark = '/';
constexpr char PortSeparator = ',';
constexpr char HexMark = '$';
constexpr char PlusSign = '+';
constexpr char MinusSign = '-';
constexpr int64_t HighestIoBase = 0xFFFF;
// The limit holds for the digits before the sign is applied, so 2147483647 is read but -2147483648
// is not.
constexpr uint32_t HighestDecimalMagnitude = 0x7FFFFFFF;
// If any of these bits is set, the value already fills eight hexadecimal digits and one more would
// push the top one out.
constexpr uint32_t HexTopNibble = 0xF0000000;

// A number as the program reads one: a sign may lead, then hexadecimal digits after '$',
// else decimal ones; eight hexadecimal digits are a signed 32-bit pattern.
bool ReadProgramNumber(const std::string& text, int32_t& value) {
  size_t at = 0;
  bool negative = false;
  // Only a minus makes the number negative; a plus is just stepped over. The index moves on inside
  // the comparison.
  if (at < text.size() && (text[at] == PlusSign || text[at] == MinusSign)) negative = text[at++] == MinusSign;
  const bool hex = at < text.size() && text[at] == HexMark;
  if (hex) ++at;
  // An empty text, a lone sign and a lone $ hold no digit and are no number.
  if (at >= text.size()) return false;
  uint32_t magnitude = 0;
  for (; at < text.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (hex) {
      // The test looks at the value and not at the number of digits, so leading zeros do not
      // count: $000000003f8 is still read as 3F8h.
      if (!std::isxdigit(c) || (magnitude & HexTopNibble) != 0) return false;
      magnitude = (magnitude << 4) | static_cast<uint32_t>(std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10);
    } else {
      if (!std::isdigit(c)) return false;
      const uint32_t digit = c - '0';
      // The limit is tested before the multiplication, which therefore cannot overflow. After
      // 214748364 a 7 is taken, as (2147483647 - 7) / 10 is 214748364; an 8 gives 214748363 and is
      // refused.
      if (magnitude > (HighestDecimalMagnitude - digit) / 10) return false;
      magnitude = magnitude * 10 + digit;
    }
  }
  // Negating in unsigned arithmetic is defined for every pattern. $FFFFFFFF becomes -1 in the cast
  // below, and -$FFFFFFFF becomes 1.
  if (negative) magnitude = 0u - magnitude;
  value = static_cast<int32_t>(magnitude);
  return true;
}

// The mainboard's chips, as the board maps them: a modem on their ports cannot be built.
struct PortSpan {
  // The ports from `base` up to, but not including, `base + span`.
  uint16_t base, span;
};
// Must keep step with Board::MapChips. A chip mapped there but missing here would let the
// program's port argument put the modem on top of it, and building the board would then fail
// instead of the modem staying at its default.
constexpr PortSpan MainboardPorts[] = {
    {pic::MasterBase, pic::Span}, {pic::SlaveBase, pic::Span},        {pit::Base, pit::Span},
    {speaker_gate::Port, speaker_gate::Span}, {lpt::Base, lpt::Span},
};

bool ModemFitsAt(int32_t base) {
  // The number was read as a signed 32-bit value, so it may be negative. At the highest base that
  // passes, the modem's last port is FFFFh.
  if (base < 0 || base > HighestIoBase + 1 - uart::Span) return false;
  return std::ranges::none_of(MainboardPorts, [base](const PortSpan& chip) {
    // Two spans overlap when each begins before the other ends. A modem that starts right where a
    // chip's ports stop still fits.
    return base < chip.base + chip.span && chip.base < base + uart::Span;
  });
}

// The program's port argument is its first word that is no switch; one that it takes, on
// ports where a modem fits, is where the modem sits. Any other leaves the modem at 3F8h.
void FollowProgramPort(CommandLineSplit& split) {
  // CommandTailWords also splits the words for ToneSetFits and for the count of words, so all
  // three see the same command line.
  for (const std::string& tailWord : CommandTailWords(split.programArguments)) {
    const std::string word = tailWord.substr(0, ArgumentCapacity);  // as GetArgument hands it over
    // Switches may stand before the port: in "/D $3f8,4" the first word is passed over, and the
    // second puts the modem at 3F8h on IRQ 4.
    if (word[0] == SwitchMark) continue;
    const size_t comma = word.find(PortSeparator);
    // The first word that is no switch decides alone, so every way out from here on ends the
    // search. No error is set: the modem keeps its default place, and the argument still goes to
    // the program as it stands.
    if (comma == std::string::npos) return;
    int32_t base = 0, irq = 0;
    if (!ReadProgramNumber(word.substr(0, comma), base) || !ReadProgramNumber(word.substr(comma + 1), irq)) return;
    const IrqLine* line = FindIrqLine(irq);
    if (line == nullptr || !ModemFitsAt(base)) return;
    split.options.modemBase = static_cast<uint16_t>(base);
    // The number comes from the line that was found, not from the text.
    split.options.modemIrq = line->irq;
    return;
  }
}

// Another tone set than the station's is only listened for, and only by a converter that
// hands the program the station's tones.
bool ToneSetFits(const CommandLineSplit& split, std::string& error) {
  const std::string& name = split.options.toneSet;
  // The sets are compared by address, so the station's own set written out by name counts the same
  // as no --tones at all, and the checks below do not apply to it.
  if (name.empty() || FindToneSet(name) == &StationTones) return true;
  const std::string converter = split.options.frontEnd.empty() ? DefaultFrontEnd : split.options.frontEnd;
  const FrontEndKind* kind = FindFrontEnd(converter);
  // A converter without makeForTones cannot be built for another tone set. An empty frontEnd
  // stands for the default converter, which has to pass the same test.
  if (kind && !kind->makeForTones) {
    error = "--tones " + name + " needs --converter filter: the " + converter +
            " converter hands the program every zero crossing, and the program hears ZVEI-1 only";
    return false;
  }
  size_t positional = 0;
  for (const std::string& word : CommandTailWords(split.programArguments))
    if (word[0] != SwitchMark) ++positional;
  // The first word that is no switch is the port, and a second one is the sequence to send. So
  // "$3f8,4 /D" counts one and may go with --tones, while "$3f8,4 04731" counts two and is
  // refused.
  if (positional > 1) {
    error = "--tones " + name + " is for receiving: a send goes out in ZVEI-1 only";
    return false;
  }
  return true;
}

}  // namespace

bool ParseStartTime(const std::string& text, CivilTime& t) {
  // The seconds start at 0 because sscanf leaves them alone when the text ends after the minutes.
  int y, mo, d, h, mi, s = 0;
  char tail = 0;
  // The count of fields tells the forms apart: 5 without seconds, 6 with them. The last %c makes
  // it 7 as soon as anything follows the seconds.
  int n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
  if (n != 5 && n != 6) return false;
  // With five fields, whatever follows the minutes was never counted. Only the exact length of
  // YYYY-MM-DDTHH:MM shows that nothing does, not even a lone colon.
  if (n == 5 && text.size() != 16) return false;
  static const int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it serves as an index. The tests for less than zero are needed
  // because %2d also reads a sign. The table gives February 29 days, and the leap year is settled
  // below.
  if (y < 1980 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > monthDays[mo - 1] || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0) return false;
  // Between 1980 and 2099 only the year 2000 can be divided by 100, and it is a leap year by the
  // rule of 400.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo == 2 && d == 29 && !leap) return false;
  t = CivilTime{y, mo, d, h, mi, s};
  return true;
}

std::span<const MachineOption> MachineOptionTable() { return Options; }

// Returns true only when each word was taken and all the checks between options passed. Those
// checks stand after the loop because they need the whole command line; where several would fail,
// their order decides which message is given.
bool ParseMachineOptions(int argc, char** argv, CommandLineSplit& split, std::string& error) {
  // -h is no switch of the program's (those begin with '/'), so as the first word it asks for help.
  if (argc > 1 && std::strcmp(argv[1], "-h") == 0) {
    // Returns at once, so the words after -h are neither split nor checked. --help goes through
    // the loop like any other option.
    split.showUsage = true;
    return true;
  }
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // After a lone "--" every word goes to the program, even one that begins with "--" itself.
    if (optionsEnded || arg.rfind("--", 0) != 0) {
      split.programArguments.push_back(arg);
      continue;
    }
    const MachineOption* option = FindOption(arg);
    if (option == nullptr) {
      error = "unknown machine option '" + arg + "' (see --machine-help)";
      return false;
    }
    if (option->take == nullptr) {
      optionsEnded = true;
      continue;
    }
    std::string value;
    if (option->placeholder) {
      if (i + 1 >= argc) {
        error = "machine option " + arg + " needs a value";
        return false;
      }
      // The next word is the value whatever it looks like: "--audio --level" takes --level as the
      // file's name. The index moves on so that the loop does not read the value as an option.
      value = argv[++i];
    }
    // The functions overwrite what an earlier use stored, so the last value of a repeated option
    // stands, but each one must be valid by itself.
    if (!option->take(*option, value, split, error)) return false;
    split.givenOptions.push_back(arg);
  }
  // This has to wait for the end of the loop, as --modem may come after the port argument. It also
  // needs the program's words complete.
  if (!split.modemGiven) FollowProgramPort(split);
  size_t words = CommandTailWords(split.programArguments).size();
  if (words > MostCommandWords) {
    error = "the program's command line has " + std::to_string(words) + " words; a DOS program takes at most " +
            std::to_string(MostCommandWords);
    return false;
  }
  const MachineOptions& o = split.options;
  // Either destination is enough, since verbose events go to both.
  if (o.eventsVerbose && o.eventsPath.empty() && o.mqttUrl.empty()) {
    error = "--events-verbose needs --events FILE or --mqtt URL";
    return false;
  }
  if (o.mqttUrl.empty() && (!o.mqttAuthPath.empty() || !o.mqttCaPath.empty() || o.mqttRequired)) {
    // When several of these options lack their URL, the message names only one: --mqtt-auth before
    // --mqtt-ca, and --mqtt-required last.
    error = std::string(!o.mqttAuthPath.empty() ? "--mqtt-auth" : !o.mqttCaPath.empty() ? "--mqtt-ca" : "--mqtt-required") +
            " needs --mqtt URL";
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
  if (!ToneSetFits(split, error)) return false;
  if (!RecordingOptionsFit(split, error) || !ChannelOptionsFit(split.options, error)) return false;
  // Comes last, when every path has its final value, and its answer is the answer of the whole
  // parse.
  return OutputsApart(split.options, error);
}

// The text is built on the first call and kept in a static string, so the pointer returned stays
// valid for later use.
const char* MachineHelpText() {
  static const std::string text = BuildHelpText();
  return text.c_str();
}

const char* UsageText() {
  static const std::string text = BuildUsageText();
  return text.c_str();
}

}  // namespace pc
