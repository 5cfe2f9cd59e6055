#include "platform/io_check.h"

#include "platform/platform.h"
#include "hardware/serial_port.h"

void CheckIoStatus() {
  uint16_t status = TakeIoStatus();
  if (status != 0) StopProgram(static_cast<uint8_t>(status));
}

void StopProgram(uint8_t exitCode) {
  if (HardwareInstalled()) RestoreHardware();
  ExitProgram(exitCode);
}
