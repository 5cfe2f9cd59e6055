// From the start-up code to the program's main sequence, and the end of the program.
#include "dos/break_watch.h"
#include "dos/dos_call.h"
#include "dos/runtime_symbols.h"
#include "platform/io_check.h"
#include "platform/platform.h"
#include "program/main_sequence.h"

namespace {
constexpr uint8_t BreakVector = 0x23;
constexpr uint8_t CriticalErrorVector = 0x24;

FarAddress EntryOf(void (*entry)()) { return FarAddress{OffsetOf(reinterpret_cast<const void*>(entry)), ProgramSegment}; }
}  // namespace

// DOS puts both vectors back from the PSP when the program ends, however it ends.
extern "C" [[noreturn]] void DosProgramStart() {
  SetInterruptVector(BreakVector, EntryOf(BreakEntry));
  SetInterruptVector(CriticalErrorVector, EntryOf(CriticalErrorEntry));
  BreakStop = StopProgram;
  ProgramMain();
}
