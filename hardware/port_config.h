#pragma once
// The modem's serial port as the command line gives it, and its UART's ports.
#include <cstdint>

#include "platform/uart.h"

struct PortSettings {
  uint16_t IoBase;
  uint8_t Irq;
  uint8_t IrqVector;
  uint8_t MasterPriorityCommand;
  uint8_t SlavePriorityCommand;  // 0 unless the line is on the slave controller
};
extern PortSettings PortConfig;

// Filled from PortConfig.IoBase by InstallHardware.
extern UartPortMap UartPorts;
