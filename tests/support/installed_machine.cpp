#include "tests/support/installed_machine.h"

#include "platform/platform.h"
#include "hardware/serial_port.h"
#include "program/program_image.h"

namespace testing_support {

IrqRow RowForIrq(uint8_t irq) {
  switch (irq) {
    case 2: return {2, 0x0A, 0xC1, 0};
    case 3: return {3, 0x0B, 0xC2, 0};
    case 4: return {4, 0x0C, 0xC3, 0};
    case 5: return {5, 0x0D, 0xC4, 0};
    case 7: return {7, 0x0F, 0xC6, 0};
    default: return {9, 0x71, 0xC1, 0xC0};
  }
}

void BootWithPort(uint16_t ioBase, uint8_t irq, pc::MachineOptions options) {
  options.captureConsole = true;
  options.modemBase = ioBase;
  options.modemIrq = irq;
  pc::PowerOn(options, {});
  ResetProgramImage();
  IrqRow row = RowForIrq(irq);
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
