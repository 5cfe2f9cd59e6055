#pragma once
// The virtual PC as the tests and the host's main see it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pc {

struct CivilTime {
  int year = 2024, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// A real serial port whose modem-control line follows the UART's RTS: the transmitter's key.
struct PttBinding {
  enum class Line { Rts, Dtr };
  std::string device;   // "" for none
  Line line = Line::Rts;
  bool invert = false;  // the line is asserted while RTS is off
};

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

// Thrown by ExitProgram on the host, caught by RunProgram.
struct ProgramExit {
  int code;
};

// A fresh machine in its power-on state, replacing any earlier one. Throws
// std::runtime_error (one line) when the options cannot make a machine.
void PowerOn(const MachineOptions& options, const std::vector<std::string>& programArguments);
// The exit code of a machine error: a wrong option, a sound file that cannot be read, an
// output (trace, sound file) that cannot be written.
constexpr int MachineErrorExit = 2;

// The program's entry: it runs until it returns or calls ExitProgram.
using ProgramEntry = void (*)();
// The program's safe stop from anywhere: leaves the hardware safe, then exits with the code.
using ProgramStop = void (*)(uint8_t exitCode);
// Runs the program on the machine, then finishes the machine; returns the exit code.
// When the machine has to end the program (a break it does not come to notice, an
// output that fails), it does so through `stop`; without one the program just ends.
int RunProgram(ProgramEntry entry, ProgramStop stop = nullptr);
// Ends a machine that tests drove directly: renders and closes its sound files and trace.
void PowerOff();
// Console bytes written so far (with captureConsole).
const std::string& ConsoleBytes();

// Virtual time in timer clocks since power-on.
uint64_t Now();
// Lets time pass in the foreground, delivering every interrupt that comes due.
void AdvanceClocks(uint64_t clocks);
// Puts a keystroke into the BIOS keyboard buffer.
void PressKey(uint16_t key);
// Puts a keystroke into the BIOS keyboard buffer when the clock reaches `clock`.
void PressKeyAt(uint64_t clock, uint16_t key);
// Instead of audio: the modem's DSR changes at exactly these clocks (ascending).
void ScriptDsrEdges(const std::vector<uint64_t>& clocks);

struct PortAccess {
  uint64_t clock;
  uint16_t port;
  uint8_t value;
  bool isWrite;
};
// BIOS timer ticks counted so far (the original INT 08h handler's count).
uint64_t BiosTickCount();

// Every port access made through the platform, in order (tests).
const std::vector<PortAccess>& PortLog();
void ClearPortLog();

}  // namespace pc
