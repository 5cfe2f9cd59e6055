#pragma once
// The virtual PC as the tests and the host's main see it.
#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine/io_bus.h"
#include "pc/machine/machine_core.h"
#include "pc/station/machine_options.h"

namespace pc {

// Thrown by ExitProgram on the host, caught by RunProgram.
struct ProgramExit {
  int code;
};

// A fresh machine in its power-on state, replacing any earlier one. Throws
// std::runtime_error (one line) when the options cannot make a machine.
void PowerOn(const MachineOptions& options, const std::vector<std::string>& programArguments);

// The program's entry: it runs until it returns or calls ExitProgram.
using ProgramEntry = void (*)();
// The program's safe stop from anywhere: leaves the hardware safe, then exits with the code.
using ProgramStop = void (*)(uint8_t exitCode);
// Runs the program on the machine, then finishes the machine; returns the exit code.
// When the machine has to end the program (a break it does not come to notice, an
// output that fails), it does so through `stop`; without one the program just ends.
int RunProgram(ProgramEntry entry, ProgramStop stop = nullptr);
// Why the last run stopped, in one English line without "veska: " and its end: for an exit
// code other than 0 that nothing has told yet (a machine error has told its own); else "".
const std::string& StopLine();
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

// BIOS timer ticks counted so far (the original INT 08h handler's count).
uint64_t BiosTickCount();

// Every port access made through the platform, in order (tests).
const std::vector<PortAccess>& PortLog();
void ClearPortLog();

}  // namespace pc
