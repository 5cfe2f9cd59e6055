#pragma once
// The options that set up the virtual PC, and the command line they come from.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pc/dos/dos_services.h"
#include "pc/host/civil_time.h"
#include "pc/host/serial_ptt.h"

namespace pc {

struct MachineOptions {
  uint16_t modemBase = 0x3F8;  // where the HamComm modem's UART is plugged in
  uint8_t modemIrq = 4;
  // Receiver audio: a sound file, "-" for raw s16le on stdin, "pulse[:SOURCE]" recorded
  // from PulseAudio, "" none.
  std::string audioPath;
  uint32_t rawAudioRate = 22050;
  std::string frontEnd;         // what turns the audio into DSR edges, by name; "" the default
  bool showLevel = false;       // the audio's peak level and whether a tone is heard, each second
  std::string toneSet;          // the five-tone set listened for, by name; "" the station's, ZVEI-1
  // The channel the modem hears (from 0), and how many a raw stream or a live recording
  // interleaves: --channels, else as many as --channel implies (2 for left or right).
  uint32_t audioChannel = 0;
  uint32_t audioChannels = 0;    // --channels; 0 when not given
  uint32_t impliedChannels = 1;  // by --channel
  uint32_t StreamChannels() const { return audioChannels ? audioChannels : impliedChannels; }
  // TxD rendered as the transmitter's audio input and the PC speaker: WAV files, or
  // "pulse[:SINK]" played live.
  std::string txAudioPath;
  std::string speakerAudioPath;
  std::string tracePath;         // one line per event with its virtual time
  std::string printerPath;       // what LPT1 writes to; "" means no printer attached
  std::string lptCommand;        // run by the host shell on every change of the data lines
  PttBinding ptt;
  std::string callCommand;       // run by the host shell for every handled call
  std::string sirensPath;        // the siren table; "" the built-in one
  std::string sirenCommand;      // run by the host shell for every siren answered
  std::string eventsPath;        // one JSON line per handled call appended; "" none
  bool eventsVerbose = false;    // the events also tell every change of RTS, speaker and LPT
  std::string recordCallsPath;   // a folder for a WAV of every call's audio; "" none
  uint32_t recordSeconds = 20;   // how long each recording goes on after its call
  uint32_t recordKeepDays = 0;   // recordings older than this many days are deleted; 0 none
  uint64_t recordMaxBytes = 0;   // the oldest recordings go beyond this total; 0 no limit
  std::string mqttUrl;           // the events published to this broker too; "" none
  std::string mqttAuthPath;      // the broker's user name and password; "" the environment's
  std::string mqttCaPath;        // CA certificates for mqtts://; "" the system's
  bool mqttRequired = false;     // a broker that refuses the credentials stops the station
  std::string stationName;       // the station in the topics and the events; "" the host name
  std::optional<CivilTime> startTime;  // the virtual clock's start; local time when absent
  std::string programPath;       // a DOS .COM run on the emulated CPU instead of the linked-in program
  std::optional<uint32_t> instructionsPerClock;  // the emulated CPU's speed; its default when absent
  bool captureConsole = false;   // keep the console's bytes in memory instead of writing stdout
  ConsoleText consoleText = ConsoleText::DosBytes;  // how standard output gets the console's bytes
  bool useTerminal = false;      // read keys from the controlling terminal in raw mode
  bool recordPortLog = true;     // keep every port access for PortLog() (tests)
};

struct CommandLineSplit {
  MachineOptions options;
  std::vector<std::string> programArguments;
  bool showHelp = false;     // --machine-help
  bool showUsage = false;    // --help, or -h as the first word
  bool showVersion = false;  // --version
  bool modemGiven = false;   // --modem; else the modem follows the program's port argument
  std::vector<std::string> givenOptions;  // the machine options' names, as given
};

// Whether an option's value names a file that no output may overwrite.
enum class NamesFile {
  No,
  Always,
  UnlessLiveSound,                 // pulse[:NAME] and alsa[:NAME] are sound devices
  UnlessStandardInputOrLiveSound,  // "-" is standard input
};

// The parts of the usage (--help) that the options fall into, in its order.
enum class OptionGroup {
  Receiver,   // the converter's port and the receiver's audio
  Outputs,    // what the PC puts out: sound, trace, printer, console
  Station,    // a live station's links: commands, the transmitter key, events
  Clock,
  ThisProgram,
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
  OptionGroup group = OptionGroup::ThisProgram;
  const char* usageHelp = nullptr;             // its lines in --help where they differ from `help`
};

// Every machine option, in the order of the help.
std::span<const MachineOption> MachineOptionTable();

// Takes the machine options (every word beginning with "--", wherever it stands, up to a
// lone "--"); the other words are the program's own command line. False with `error` set
// on a wrong option. Without --modem, the modem goes where the program's port argument
// names it.
bool ParseMachineOptions(int argc, char** argv, CommandLineSplit& split, std::string& error);
const char* MachineHelpText();
// The usage of --help: the program's arguments and every machine option, grouped.
const char* UsageText();
bool ParseStartTime(const std::string& text, CivilTime& time);

}  // namespace pc
