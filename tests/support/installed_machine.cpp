/*
 * Sets up the machine that hardware tests run on and reads back what reached its ports. The IRQ
 * picks a row of interrupt settings, the machine is powered on, and PortConfig is filled from the
 * base and that row. The write helpers filter the machine's port log in log order, so earlier
 * writes show until the log is cleared.
 */
#include "tests/support/installed_machine.h"

#include <stdexcept>
#include <string>

#include "platform/platform.h"
#include "hardware/serial_port.h"
#include "platform/pic.h"
#include "program/program_image.h"

namespace testing_support {

IrqRow RowForIrq(uint8_t irq) {
  const IrqLine* line = FindIrqLine(irq);
  if (line == nullptr) throw std::invalid_argument("no supported interrupt line " + std::to_string(irq));
  return {line->irq, line->vector, line->masterPriorityCommand, line->slavePriorityCommand};
}

void BootWithPort(uint16_t ioBase, uint8_t irq, pc::MachineOptions options) {
  options.captureConsole = true;
  options.modemBase = ioBase;
  options.modemIrq = irq;
  pc::PowerOn(options, {});
  ResetProgramImage();
  IrqRow row = RowForIrq(irq);
  // Filled in after the reset above, so that the reset cannot undo these settings.
  PortConfig = PortSettings{ioBase, row.irq, row.vector, row.master, row.slave};
}

std::vector<pc::PortAccess> Writes() {
  std::vector<pc::PortAccess> writes;
  for (const pc::PortAccess& a : pc::PortLog())
    if (a.isWrite) writes.push_back(a);
  return writes;
}

std::vector<uint8_t> ValuesWrittenTo(uint16_t port) {
  std::vector<uint8_t> values;
  for (const pc::PortAccess& a : pc::PortLog())
    if (a.isWrite && a.port == port) values.push_back(a.value);
  return values;
}

uint8_t ReadPort(uint16_t port) { return PortIn(IoPort{port}); }

}  // namespace testing_support
