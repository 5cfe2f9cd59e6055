/*
 * Turns rising edges on request lines into interrupt vectors in priority order. SetInput latches
 * an edge in irr_, PendingLevel picks the best unmasked request that outranks those in service,
 * Acknowledge moves it to isr_, and an end-of-interrupt command clears it there. Changes end in
 * OutputChanged, which drives the master's input from the slave, so a slave request passes through
 * both controllers. After ICW1, data-port writes are taken as initialisation words until the
 * sequence is done, and only then as the mask.
 */
#include "pc/chips/pic8259.h"

#include <bit>

namespace pc {
namespace {
namespace Icw1 {
constexpr uint8_t Marker = 0x10;  // on the command port: start of initialisation
constexpr uint8_t NeedIcw4 = 0x01;
constexpr uint8_t Single = 0x02;
}  // namespace Icw1
namespace Ocw {
constexpr uint8_t Ocw3Marker = 0x08;
constexpr uint8_t Ocw3ReadRegister = 0x02;
constexpr uint8_t Ocw3ReadIsr = 0x01;
constexpr uint8_t Ocw2CommandMask = 0xE0;
constexpr uint8_t Ocw2LevelMask = 0x07;
constexpr uint8_t NonSpecificEoi = pic::NonSpecificEoi;
constexpr uint8_t SpecificEoi = 0x60;
constexpr uint8_t RotateOnNonSpecificEoi = 0xA0;
constexpr uint8_t SetPriority = 0xC0;
constexpr uint8_t RotateOnSpecificEoi = 0xE0;
}  // namespace Ocw
}  // namespace

void Pic8259::ConnectOutput(Pic8259& master, uint8_t level) {
  master_ = &master;
  masterLevel_ = level;
  OutputChanged();
}

void Pic8259::OutputChanged() {
  // Once a request is acknowledged, nothing left outranks it, so the slave's output falls. Its end
  // of interrupt can raise the output again and so give the master a new edge for a waiting
  // request.
  if (master_) master_->SetInput(masterLevel_, PendingLevel() >= 0);
}

uint8_t Pic8259::Read(uint16_t offset) {
  if (offset == pic::Data) return imr_;
  return readIsr_ ? isr_ : irr_;
}

void Pic8259::Write(uint16_t offset, uint8_t value) {
  WriteRegister(offset, value);
  OutputChanged();
}

void Pic8259::WriteRegister(uint16_t offset, uint8_t value) {
  if (offset == pic::Data) {
    switch (initStep_) {
      // Single mode skips ICW3, and ICW4 is expected only if ICW1 announced it. The low three bits
      // of the base are cleared to leave room for the level.
      case 2: vectorBase_ = value & 0xF8; initStep_ = singleMode_ ? (expectIcw4_ ? 4 : 0) : 3; return;
      case 3: initStep_ = expectIcw4_ ? 4 : 0; return;
      case 4: initStep_ = 0; return;
      default: imr_ = value; return;
    }
  }
  if (value & Icw1::Marker) {
    expectIcw4_ = value & Icw1::NeedIcw4;
    singleMode_ = value & Icw1::Single;
    imr_ = 0;
    isr_ = 0;
    irr_ = 0;
    lowest_ = 7;
    readIsr_ = false;
    initStep_ = 2;
    return;
  }
  if (value & Ocw::Ocw3Marker) {
    if (value & Ocw::Ocw3ReadRegister) readIsr_ = value & Ocw::Ocw3ReadIsr;
    return;
  }
  EndOfInterrupt(value);
}

void Pic8259::EndOfInterrupt(uint8_t command) {
  uint8_t level = command & Ocw::Ocw2LevelMask;
  switch (command & Ocw::Ocw2CommandMask) {
    case Ocw::NonSpecificEoi:
    case Ocw::RotateOnNonSpecificEoi: {
      int highest = HighestInService();
      if (highest < 0) return;
      isr_ &= static_cast<uint8_t>(~(1u << highest));
      // The level just ended becomes the lowest: after level 3, level 4 ranks first.
      if ((command & Ocw::Ocw2CommandMask) == Ocw::RotateOnNonSpecificEoi) lowest_ = static_cast<uint8_t>(highest);
      return;
    }
    case Ocw::SpecificEoi:
      isr_ &= static_cast<uint8_t>(~(1u << level));
      return;
    case Ocw::RotateOnSpecificEoi:
      isr_ &= static_cast<uint8_t>(~(1u << level));
      lowest_ = level;
      return;
    case Ocw::SetPriority:
      lowest_ = level;
      return;
    default:  // rotation in automatic-EOI mode: not used on a PC
      return;
  }
}

void Pic8259::SetInput(uint8_t level, bool high) {
  uint8_t bit = static_cast<uint8_t>(1u << level);
  bool was = inputs_ & bit;
  // The request stays latched when the line falls, and a line held high makes no second request.
  if (high && !was) irr_ |= bit;
  if (high) inputs_ |= bit; else inputs_ &= static_cast<uint8_t>(~bit);
  OutputChanged();
}

namespace {
// The levels of `levels` by priority rank, 0 the highest: bit r of the result is level
// (first + r) & 7, where `first` is the level just above the lowest-priority one.
unsigned ByRank(uint8_t levels, unsigned first) { return ((levels >> first) | (levels << (8 - first))) & 0xFF; }
}  // namespace

int Pic8259::HighestInService() const {
  const unsigned first = (lowest_ + 1u) & 7;
  // With lowest_ 3, first is 4; levels 0 and 5 in service (0x21) become ranks 4 and 1 (0x12), so
  // level 5 is the highest.
  const unsigned inService = ByRank(isr_, first);
  if (inService == 0) return -1;
  return static_cast<int>((first + std::countr_zero(inService)) & 7);
}

// The highest-ranked request that outranks every level in service.
int Pic8259::PendingLevel() const {
  const uint8_t requests = irr_ & static_cast<uint8_t>(~imr_);
  if (!requests) return -1;
  const unsigned first = (lowest_ + 1u) & 7;
  unsigned ranked = ByRank(requests, first);
  const unsigned inService = ByRank(isr_, first);
  // Keeps the ranks above the best one in service: rank 3 gives the mask 0x07, so ranks 0 to 2 may
  // interrupt it and rank 3 itself may not.
  if (inService != 0) ranked &= (1u << std::countr_zero(inService)) - 1;
  if (ranked == 0) return -1;
  return static_cast<int>((first + std::countr_zero(ranked)) & 7);
}

void Pic8259::Acknowledge(uint8_t level) {
  uint8_t bit = static_cast<uint8_t>(1u << level);
  irr_ &= static_cast<uint8_t>(~bit);
  isr_ |= bit;
  OutputChanged();
}

InterruptControllers::InterruptControllers() { slave.ConnectOutput(master, CascadeLevel); }

void InterruptControllers::SetIrq(uint8_t irq, bool high) {
  if (irq == CascadeLevel) irq = RedirectedIrq;
  if (irq < 8) master.SetInput(irq, high);
  else slave.SetInput(static_cast<uint8_t>(irq & 7), high);
}

int InterruptControllers::AcknowledgePending() {
  int level = master.PendingLevel();
  if (level < 0) return -1;
  // A slave request goes into service here as level 2 and again in the slave, so its handler has
  // to end it in both controllers.
  master.Acknowledge(static_cast<uint8_t>(level));
  if (level != CascadeLevel) return master.VectorOf(static_cast<uint8_t>(level));
  int slaveLevel = slave.PendingLevel();
  if (slaveLevel < 0) return master.VectorOf(7);  // the slave withdrew: a spurious IRQ 7 as on a PC
  slave.Acknowledge(static_cast<uint8_t>(slaveLevel));
  return slave.VectorOf(static_cast<uint8_t>(slaveLevel));
}

}  // namespace pc
