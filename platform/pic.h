#pragma once
// The 8259A interrupt controllers (master and slave) and the interrupt lines the
// modem may use.
#include <cstdint>

#include "platform/platform.h"

namespace Pic {
constexpr IoPort MasterCommand{0x20};
constexpr IoPort MasterMask{0x21};
constexpr IoPort SlaveCommand{0xA0};
constexpr IoPort SlaveMask{0xA1};
constexpr uint8_t NonSpecificEoi = 0x20;
constexpr uint8_t SetPriority = 0xC0;              // OCW2: C0h + L makes level L the lowest
constexpr uint8_t PowerOnPriority = SetPriority | 7;  // level 0 highest, as after reset
constexpr uint8_t FirstSlaveIrq = 8;
constexpr uint8_t MasterVectorBase = 0x08;  // the BIOS's ICW2 for IRQ 0 to 7
constexpr uint8_t SlaveVectorBase = 0x70;   // and for IRQ 8 to 15
constexpr uint8_t CascadeLevel = 2;         // the master's input from the slave
}  // namespace Pic

constexpr uint8_t TimerTickVector = Pic::MasterVectorBase + 0;  // IRQ 0

// A supported interrupt line: its vector and the set-priority commands that make the
// line the highest request of its controller (C0h + L makes level L the lowest).
struct IrqLine {
  uint8_t irq;
  uint8_t vector;
  uint8_t masterPriorityCommand;
  uint8_t slavePriorityCommand;  // NoSlaveCommand on the master
};
constexpr uint8_t NoSlaveCommand = 0;

namespace IrqLineRule {
constexpr uint8_t LowestLevel(uint8_t level) { return static_cast<uint8_t>(Pic::SetPriority | level); }
constexpr IrqLine OnMaster(uint8_t irq) {
  return IrqLine{irq, static_cast<uint8_t>(Pic::MasterVectorBase + irq), LowestLevel(static_cast<uint8_t>(irq - 1)),
                 NoSlaveCommand};
}
constexpr IrqLine OnSlave(uint8_t irq) {
  const uint8_t line = static_cast<uint8_t>(irq - Pic::FirstSlaveIrq);
  return IrqLine{irq, static_cast<uint8_t>(Pic::SlaveVectorBase + line), LowestLevel(Pic::CascadeLevel - 1),
                 LowestLevel(static_cast<uint8_t>(line - 1))};
}
}  // namespace IrqLineRule

constexpr IrqLine IrqLines[] = {
    IrqLineRule::OnMaster(2), IrqLineRule::OnMaster(3), IrqLineRule::OnMaster(4),
    IrqLineRule::OnMaster(5), IrqLineRule::OnMaster(7), IrqLineRule::OnSlave(9),
};

// The supported line of that number, or nullptr.
constexpr const IrqLine* FindIrqLine(int32_t irq) {
  for (const IrqLine& line : IrqLines)
    if (line.irq == irq) return &line;
  return nullptr;
}

// Sets or clears the line's bit in its controller's mask register.
void SetIrqMasked(uint8_t irq, bool masked);
