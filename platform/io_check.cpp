/*
 * Turns a failed I/O status into a program stop that first runs the exit procedures.
 */
#include "platform/io_check.h"

#include "platform/exit_procedure.h"
#include "platform/platform.h"

void CheckIoStatus() {
  uint16_t status = TakeIoStatus();
  if (status != 0) StopProgram(static_cast<uint8_t>(status));
}

void StopProgram(uint8_t exitCode) {
  RunExitProcedures();
  ExitProgram(exitCode);
}
