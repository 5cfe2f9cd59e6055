#pragma once
// Installing the station's hardware on the modem's serial port, and giving it back:
// the UART, the interrupt controllers, timer channel 0 and both vectors.
#include <cstdint>

#include "hardware/port_config.h"
#include "hardware/ptt.h"
#include "platform/pic.h"
#include "platform/uart.h"

// What InstallHardware has taken over, for RestoreHardware to give back. The timer's
// old vector is OldTimerVector, which the tick handler chains to.
struct HardwareHookSet {
  bool Installed;  // from InstallHardware until RestoreHardware has begun
  FarAddress OldSerialVector;
  // IRQ 2 on an AT is the master's cascade input: its mask bit as found at installation,
  // so that the end of the run does not cut off the slave's lines.
  bool CascadeMaskedAtInstall;
};
extern HardwareHookSet HardwareHooks;

// Set up the port, the controllers, timer channel 0 and both vectors. Registers
// RestoreHardware as an exit procedure, so that any stop gives the hardware back.
void InstallHardware();
// Give the hooks back and leave every line at rest; drops the exit procedure.
void RestoreHardware();
// True from InstallHardware until RestoreHardware has begun.
bool HardwareInstalled();
