#pragma once
// The 8250/16450 UART: its registers by offset from the base port, and their bits.
#include <cstdint>

#include "platform/platform.h"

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

// The divisor latch divides this bit rate.
constexpr uint32_t UartBitRateAtDivisorOne = 115200;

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

constexpr UartPortMap UartPortsAt(IoPort base) {
  return UartPortMap{base + UartOffset::Thr, base + UartOffset::Rbr, base + UartOffset::Dll,
                     base + UartOffset::Dlm, base + UartOffset::Ier, base + UartOffset::Iir,
                     base + UartOffset::Lcr, base + UartOffset::Mcr, base + UartOffset::Lsr,
                     base + UartOffset::Msr};
}
