#pragma once
// The HamComm modem's serial port: UART registers, interrupt-controller set-up
// and shut-down, and the two modem-control states.
#include <cstdint>

#include "platform/platform.h"

struct PortSettings {
  uint16_t IoBase;
  uint8_t Irq;
  uint8_t IrqVector;
  uint8_t MasterPriorityCommand;
  uint8_t SlavePriorityCommand;  // 0 unless the line is on the slave controller
};
extern PortSettings PortConfig;

struct UartPortMap {
  IoPort Thr;  // transmit holding register (write)
  IoPort Rbr;  // receive buffer (read)
  IoPort Dll;  // divisor latch low, while LCR bit 7 is set
  IoPort Dlm;  // divisor latch high, while LCR bit 7 is set
  IoPort Ier;  // interrupt enable
  IoPort Iir;  // interrupt identification (read)
  IoPort Lcr;  // line control
  IoPort Mcr;  // modem control
  IoPort Lsr;  // line status
  IoPort Msr;  // modem status (read)
};
extern UartPortMap UartPorts;

namespace UartOffset {
constexpr uint16_t Thr = 0, Rbr = 0, Dll = 0, Dlm = 1, Ier = 1, Iir = 2, Lcr = 3, Mcr = 4, Lsr = 5, Msr = 6;
}

namespace Ier {
constexpr uint8_t None = 0x00;
constexpr uint8_t TransmitEmpty = 0x02;  // THR empty interrupt
constexpr uint8_t ModemStatus = 0x08;    // modem-status change interrupt
}  // namespace Ier

namespace Iir {
constexpr uint8_t CauseMask = 0x07;
constexpr uint8_t TransmitEmpty = 0x02;  // pending, cause: THR empty
}  // namespace Iir

namespace Lcr {
constexpr uint8_t DivisorLatchAccess = 0x80;  // DLAB
constexpr uint8_t StickParity = 0x20;         // kept as found
constexpr uint8_t EightNoParityOneStop = 0x13;  // 8 data bits, 1 stop bit; bit 4 without effect
}  // namespace Lcr

namespace Mcr {
constexpr uint8_t Dtr = 0x01;
constexpr uint8_t Rts = 0x02;
constexpr uint8_t Out2 = 0x08;  // gates the UART's interrupt onto the IRQ line
constexpr uint8_t TransmitterReleased = Dtr | Out2;  // 09h
constexpr uint8_t TransmitterKeyed = Rts | Out2;     // 0Ah
constexpr uint8_t AllOff = 0x00;                     // converter unpowered, IRQ line off
}  // namespace Mcr

namespace Pic {
constexpr IoPort MasterCommand{0x20};
constexpr IoPort MasterMask{0x21};
constexpr IoPort SlaveCommand{0xA0};
constexpr IoPort SlaveMask{0xA1};
constexpr uint8_t NonSpecificEoi = 0x20;
constexpr uint8_t SetPriority = 0xC0;              // OCW2: C0h + L makes level L the lowest
constexpr uint8_t PowerOnPriority = SetPriority | 7;  // level 0 highest, as after reset
constexpr uint8_t FirstSlaveIrq = 8;
}  // namespace Pic

constexpr uint8_t TimerTickVector = 0x08;

// Set up the port, the controllers, timer channel 0 and both vectors.
void InstallHardware();
// Give the hooks back and leave every line at rest.
void RestoreHardware();
// True from InstallHardware until RestoreHardware has begun.
bool HardwareInstalled();

void PttOn();   // MCR 0Ah: transmitter keyed
void PttOff();  // MCR 09h: transmitter released
