// The virtual PC as the tests and the host's main drive it.
#include <stdexcept>

#include "pc/station/machine_api.h"
#include "pc/station/virtual_pc.h"

namespace pc {
namespace {
std::unique_ptr<VirtualPc> current;
std::string stopLine;
}

void PowerOn(const MachineOptions& options, const std::vector<std::string>& programArguments) {
  current.reset();
  ThePc = nullptr;
  current = std::make_unique<VirtualPc>(options, programArguments);
  ThePc = current.get();
  std::string error;
  if (!current->Start(error)) throw std::runtime_error(error);
}

namespace {
int RunLinkedIn(ProgramEntry entry, ProgramStop stop) {
  int code = 0;
  current->board.machine.SetProgramRunning(true);
  try {
    entry();
  } catch (const ProgramExit& exit) {
    code = exit.code;
  } catch (const MachineStop& machineStop) {
    code = machineStop.code;
    try {
      if (stop) stop(static_cast<uint8_t>(machineStop.code));
    } catch (const ProgramExit& exit) {
      code = exit.code;
    }
  }
  current->board.machine.SetProgramRunning(false);
  return code;
}
}  // namespace

int RunProgram(ProgramEntry entry, ProgramStop stop) {
  // With --program the .COM's own machine code runs instead, and stops itself.
  int code = current->cpu ? current->cpu->Run() : RunLinkedIn(entry, stop);
  current->Finish();
  // Console bytes that could not be written out at the end are a console write that failed.
  if (code == 0) code = current->consoleError();
  // A failure of the machine (an output, if only at its close, or the audio) is a machine
  // error unless the program ended with an error of its own.
  const bool failed = current->board.machine.failed();
  if (code == 0 && failed) code = MachineErrorExit;
  const bool told = failed && code == MachineErrorExit;
  stopLine = code == 0 || told ? "" : current->StopReason(code);
  return code;
}

const std::string& StopLine() { return stopLine; }

void PowerOff() {
  if (current) current->Finish();
}

const std::string& ConsoleBytes() { return current->board.dos.console; }
uint64_t Now() { return current->board.machine.now; }
void AdvanceClocks(uint64_t clocks) { current->board.machine.Elapse(clocks); }
void PressKey(uint16_t key) { current->board.bios.keyboard.Push(key); }
void PressKeyAt(uint64_t clock, uint16_t key) { current->board.bios.keyboard.PushAt(clock, key); }
void ScriptDsrEdges(const std::vector<uint64_t>& clocks) { current->board.modem.ScriptEdges(clocks); }
uint64_t BiosTickCount() { return current->board.bios.ticks(); }
const std::vector<PortAccess>& PortLog() { return current->board.machine.portLog; }
void ClearPortLog() { current->board.machine.portLog.clear(); }

}  // namespace pc
