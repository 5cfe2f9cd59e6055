// The virtual PC as the tests and the host's main drive it.
#include <cstdio>

#include "program/main_sequence.h"
#include "pc/machine/machine_state.h"

namespace pc {
namespace {
std::unique_ptr<Machine> current;
}

void PowerOn(const MachineOptions& options, const std::vector<std::string>& programArguments) {
  current.reset();
  TheMachine = nullptr;
  current = std::make_unique<Machine>(options, programArguments);
  TheMachine = current.get();
  std::string error;
  if (!current->Start(error)) throw std::runtime_error(error);
}

int RunProgram() {
  int code = 0;
  try {
    ProgramMain();
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  current->Finish();
  return code;
}

void PowerOff() {
  if (current) current->Finish();
}

const std::string& ConsoleBytes() { return current->console; }
uint64_t Now() { return current->now; }
void AdvanceClocks(uint64_t clocks) { current->Elapse(clocks); }
void PressKey(uint16_t key) { current->PushKey(key); }
void PressKeyAt(uint64_t clock, uint16_t key) { current->PushKeyAt(clock, key); }
void ScriptDsrEdges(const std::vector<uint64_t>& clocks) { current->ScriptEdges(clocks); }
uint64_t BiosTickCount() { return current->biosTicks; }
const std::vector<PortAccess>& PortLog() { return current->portLog; }
void ClearPortLog() { current->portLog.clear(); }

}  // namespace pc
