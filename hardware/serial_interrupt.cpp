#include "hardware/serial_interrupt.h"

#include "hardware/port_config.h"
#include "hardware/tone_generator.h"
#include "platform/pic.h"
#include "platform/pit.h"

EdgeMailboxState EdgeMailbox;

namespace {
constexpr uint8_t EdgesPerCycle = 2;
}  // namespace

void SerialInterruptHandler() {
  uint8_t iir = PortIn(UartPorts.Iir);
  if ((iir & Iir::CauseMask) == Iir::TransmitEmpty) {
    PortOut(UartPorts.Thr, ToneByte);
  } else {
    // Every other cause is taken as a DSR edge, so the timestamp comes first.
    uint16_t reading = LatchTimerChannel0();
    EdgeMailbox.EdgeCount = static_cast<uint8_t>(EdgeMailbox.EdgeCount + 1);
    if (EdgeMailbox.EdgeCount == EdgesPerCycle) {
      EdgeMailbox.EdgeCount = 0;
      EdgeMailbox.PeriodReady = 1;
      // Channel 0 falls by 2 per timer clock: half the wrapped difference is the cycle.
      EdgeMailbox.MeasuredPeriod = static_cast<uint16_t>(static_cast<uint16_t>(EdgeMailbox.LastCounter - reading) >> 1);
      EdgeMailbox.LastCounter = reading;
    }
    (void)PortIn(UartPorts.Msr);  // clears the delta bits and with them the interrupt
  }
  PortOut(Pic::MasterCommand, Pic::NonSpecificEoi);
  if (PortConfig.Irq >= Pic::FirstSlaveIrq) PortOut(Pic::SlaveCommand, Pic::NonSpecificEoi);
  // STI and IRET: the return puts the interrupt flag back on.
}
