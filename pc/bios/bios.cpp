/*
 * Plays the BIOS for the virtual machine. PowerOn points the vectors at ROM offsets and registers
 * this object as the ROM, so an interrupt arrives in Run, which tells the handlers apart by offset
 * alone. The keyboard calls charge their own time and lean on the host for keys and for skipping
 * idle time.
 */
#include "pc/bios/bios.h"

#include "pc/machine/cost_table.h"
#include "platform/pit.h"

namespace pc {
namespace {
constexpr uint64_t TickHandlerPortAccesses = 8;

FarAddress Rom(uint16_t offset) { return FarAddress{offset, memory::RomSegment}; }
}  // namespace

Bios::Bios(Machine& machine, InterruptControllers& pics, Pit8253& pit, KeyboardHost& host)
    : machine_(machine), pics_(pics), pit_(pit), host_(host) {}

void Bios::PowerOn() {
  // The order matters: all vectors get the dummy first, then the hardware ranges and the tick
  // replace theirs.
  for (int v = 0; v < memory::VectorCount; ++v) machine_.SetVectorQuietly(static_cast<uint8_t>(v), Rom(bios::DummyOffset));
  for (uint8_t first : {bios::FirstMasterVector, bios::FirstSlaveVector})
    for (uint8_t v = first; v < first + bios::LevelsPerController; ++v)
      machine_.SetVectorQuietly(v, Rom(static_cast<uint16_t>(bios::HardwareDefaultBase + v)));
  machine_.SetVectorQuietly(bios::TimerTickVector, Rom(bios::TimerTickOffset));
  machine_.InstallRom(*this);
  pics_.master.Write(pic::Data, bios::PowerOnMasterMask);
  pics_.slave.Write(pic::Data, bios::PowerOnSlaveMask);
  pit_.Write(pit::ControlWord, Pit::Channel0SquareWave, machine_.now);
  pit_.Write(pit::Counter0, 0, machine_.now);  // 65,536: 18.2 ticks a second
  pit_.Write(pit::Counter0, 0, machine_.now);
}

void Bios::Run(uint16_t offset) {
  if (offset == bios::TimerTickOffset) {
    ++ticks_;
    machine_.Elapse(cost::PortAccess * TickHandlerPortAccesses);
    pics_.master.Write(pic::Command, pic::NonSpecificEoi);
    return;
  }
  // Must come before the range test below, which E071h would also pass, ending the master's level
  // without calling INT 0Ah.
  if (offset == bios::HardwareDefaultBase + bios::RedirectedVector) {
    // A card on the bus's IRQ 2 arrives here; its handler on INT 0Ah ends the master's level.
    pics_.slave.Write(pic::Command, pic::NonSpecificEoi);
    machine_.Elapse(cost::PortAccess + cost::ChainCall);
    machine_.CallFar(machine_.Vector(bios::Irq2Vector));
    return;
  }
  if (offset >= bios::HardwareDefaultBase && offset < bios::HardwareDefaultBase + memory::VectorCount) {
    uint8_t vector = static_cast<uint8_t>(offset - bios::HardwareDefaultBase);
    // A slave line holds a level in both controllers, so vectors from 70h up need an end of
    // interrupt at each.
    if (vector >= bios::FirstSlaveVector) pics_.slave.Write(pic::Command, pic::NonSpecificEoi);
    pics_.master.Write(pic::Command, pic::NonSpecificEoi);
  }
}

bool Bios::KeyWaiting() {
  machine_.Elapse(cost::BiosKeyboard);
  host_.PollKeys();
  // A pass of the receive loop that saw no interrupt changes nothing: jump to the next event.
  if (keyboard.Empty() && machine_.interruptsRun() == interruptsAtKeyTest_ && machine_.interruptFlag()) host_.Idle();
  // Taken after the idle, so interrupts that ran during it count as seen; the caller gets one pass
  // to act on them before the next skip.
  interruptsAtKeyTest_ = machine_.interruptsRun();
  return !keyboard.Empty();
}

uint16_t Bios::ReadKey() {
  machine_.Elapse(cost::BiosKeyboard);
  // Polls before idling, so a key already typed is returned without letting time run on.
  while (keyboard.Empty()) {
    host_.PollKeys();
    if (!keyboard.Empty()) break;
    host_.Idle();
  }
  return keyboard.Take();
}

}  // namespace pc
