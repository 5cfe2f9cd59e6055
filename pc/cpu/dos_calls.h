#pragma once
// INT 21h by register for the emulated CPU, onto the virtual PC's DOS services: console
// and handle I/O, open, create, seek and close, date and time, the vectors, IOCTL device
// information, the memory block's resize and the exit with a code. A failed call returns
// with carry set and the DOS I/O error number that the linked-in path reports in AX, so
// that no critical error (INT 24h) is ever raised.
#include <cstdint>

#include "pc/cpu/call_registers.h"
#include "pc/cpu/com_program.h"
#include "pc/cpu/emulated_memory.h"
#include "pc/dos/dos_call_notes.h"
#include "pc/dos/dos_services.h"
#include "pc/machine/machine_core.h"

namespace pc {

class DosCalls {
 public:
  enum class Outcome { Done, Exit, Unknown };
  DosCalls(Machine& machine, DosServices& dos, DosCallNotes& notes, EmulatedMemory& memory, ComProgram& program);
  Outcome Call(CallRegisters& r);
  uint8_t exitCode() const { return exitCode_; }

 private:
  // The result of a call on `subject`: the DOS services' I/O status, noted, or `ax` on
  // success.
  void Finish(CallRegisters& r, uint16_t ax, const std::string& subject);
  void Fail(CallRegisters& r, uint16_t error);
  bool Name(const CallRegisters& r, std::string& name);
  void Open(CallRegisters& r, bool create);
  void Transfer(CallRegisters& r, bool write);
  void Seek(CallRegisters& r);
  Outcome DeviceInfo(CallRegisters& r);

  Machine& machine_;
  DosServices& dos_;
  DosCallNotes& notes_;
  EmulatedMemory& memory_;
  ComProgram& program_;
  uint8_t exitCode_ = 0;
};

}  // namespace pc
