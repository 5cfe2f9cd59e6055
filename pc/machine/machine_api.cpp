// The virtual PC as the tests and the host's main drive it.
#include <stdexcept>

#include "pc/machine/virtual_pc.h"

namespace pc {
namespace {
std::unique_ptr<VirtualPc> current;
}

void PowerOn(const MachineOptions& options, const std::vector<std::string>& programArguments) {
  current.reset();
  ThePc = nullptr;
  current = std::make_unique<VirtualPc>(options, programArguments);
  ThePc = current.get();
  std::string error;
  if (!current->Start(error)) throw std::runtime_error(error);
}

int RunProgram(ProgramEntry entry, ProgramStop stop) {
  int code = 0;
  current->machine.SetProgramRunning(true);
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
  current->machine.SetProgramRunning(false);
  current->Finish();
  // Console bytes that could not be written out at the end are a console write that failed.
  if (code == 0) code = current->consoleError();
  // An output that failed, if only at its close, is a machine error unless the program
  // ended with an error of its own.
  if (code == 0 && current->outputFailed()) code = MachineErrorExit;
  return code;
}

void PowerOff() {
  if (current) current->Finish();
}

const std::string& ConsoleBytes() { return current->dos.console; }
uint64_t Now() { return current->machine.now; }
void AdvanceClocks(uint64_t clocks) { current->machine.Elapse(clocks); }
void PressKey(uint16_t key) { current->bios.keyboard.Push(key); }
void PressKeyAt(uint64_t clock, uint16_t key) { current->bios.keyboard.PushAt(clock, key); }
void ScriptDsrEdges(const std::vector<uint64_t>& clocks) { current->modem.ScriptEdges(clocks); }
uint64_t BiosTickCount() { return current->bios.ticks(); }
const std::vector<PortAccess>& PortLog() { return current->machine.portLog; }
void ClearPortLog() { current->machine.portLog.clear(); }

}  // namespace pc
