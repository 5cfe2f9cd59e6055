#pragma once
// A powered-on virtual PC with the modem's port configured as the command line would.
#include <cstdint>
#include <vector>

#include "pc/station/machine_api.h"

namespace testing_support {

struct IrqRow {
  uint8_t irq, vector, master, slave;
};
// The row the command line fills PortConfig from; a line it does not support is an error.
IrqRow RowForIrq(uint8_t irq);

// Powers on a machine (console captured) and fills PortConfig for base and IRQ.
void BootWithPort(uint16_t ioBase, uint8_t irq, pc::MachineOptions options = {});

// The port writes logged since the last ClearPortLog, optionally only those to `port`.
std::vector<pc::PortAccess> Writes();
std::vector<uint8_t> ValuesWrittenTo(uint16_t port);
// Reads a port straight from the machine (a logged access, like the program's own).
uint8_t ReadPort(uint16_t port);

}  // namespace testing_support
