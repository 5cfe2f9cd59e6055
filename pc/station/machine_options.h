#pragma once
// The options that set up the virtual PC, and the command line they come from.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
  // TxD rendered as the transmitter's audio input and the PC speaker: WAV files, or
  // "pulse[:SINK]" played live.
  std::string txAudioPath;
  std::string speakerAudioPath;
  std::string tracePath;         // one line per event with its virtual time
  std::string printerPath;       // what LPT1 writes to; "" means no printer attached
  std::string lptCommand;        // run by the host shell on every change of the data lines
  PttBinding ptt;
  std::string callCommand;       // run by the host shell for every handled call
  std::string eventsPath;        // one JSON line per handled call appended; "" none
  bool eventsVerbose = false;    // the events also tell every change of RTS, speaker and LPT
  std::optional<CivilTime> startTime;  // the virtual clock's start; local time when absent
  bool captureConsole = false;   // keep the console's bytes in memory instead of writing stdout
  bool useTerminal = false;      // read keys from the controlling terminal in raw mode
  bool recordPortLog = true;     // keep every port access for PortLog() (tests)
};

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
