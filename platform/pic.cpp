/*
 * Changes one mask bit by reading the register first, so the controller's other lines keep their
 * state.
 */
#include "platform/pic.h"

void SetIrqMasked(uint8_t irq, bool masked) {
  IoPort maskPort = irq < Pic::FirstSlaveIrq ? Pic::MasterMask : Pic::SlaveMask;
  uint8_t bit = static_cast<uint8_t>(1u << (irq & 7));
  uint8_t mask = PortIn(maskPort);
  PortOut(maskPort, masked ? static_cast<uint8_t>(mask | bit) : static_cast<uint8_t>(mask & ~bit));
}
