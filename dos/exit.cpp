// The end of the program (INT 21h AH=4Ch).
#include "dos/dos_call.h"
#include "platform/platform.h"

void ExitProgram(uint8_t exitCode) {
  CallDos(static_cast<uint16_t>(DosFunction::Exit | exitCode));
  __builtin_unreachable();
}
