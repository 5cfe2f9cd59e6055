#pragma once
// The two 8259A interrupt controllers of an AT: master at 20h/21h, slave at A0h/A1h
// on the master's level 2. Edge-triggered requests, fully nested mode.
#include <cstdint>

#include "pc/machine/interrupt_acknowledge.h"
#include "pc/machine/io_bus.h"

namespace pc {

namespace pic {
constexpr uint16_t MasterBase = 0x20, SlaveBase = 0xA0, Span = 2;
// A0 low: ICW1, OCW2 and OCW3 written, IRR or ISR read; A0 high: ICW2 to ICW4, then OCW1 (IMR).
enum Offset : uint16_t { Command = 0, Data = 1 };
constexpr uint8_t MasterVectorBase = 0x08, SlaveVectorBase = 0x70;
constexpr uint8_t NonSpecificEoi = 0x20;  // OCW2
}  // namespace pic

class Pic8259 : public IoDevice {
 public:
  explicit Pic8259(uint8_t vectorBase) : vectorBase_(vectorBase) {}
  uint8_t Read(uint16_t offset);
  void Write(uint16_t offset, uint8_t value);
  uint8_t Read(uint16_t offset, uint64_t) override { return Read(offset); }
  void Write(uint16_t offset, uint8_t value, uint64_t) override { Write(offset, value); }
  // The INT output drives `level` of `master`, as a slave's does in a cascade.
  void ConnectOutput(Pic8259& master, uint8_t level);
  // Drives one request input; a rising edge sets its request bit.
  void SetInput(uint8_t level, bool high);
  // The level that would be acknowledged now, or -1.
  int PendingLevel() const;
  // INTA: moves the request into service and returns its level.
  void Acknowledge(uint8_t level);
  uint8_t VectorOf(uint8_t level) const { return static_cast<uint8_t>(vectorBase_ + level); }

  uint8_t Irr() const { return irr_; }
  uint8_t Isr() const { return isr_; }
  uint8_t LowestPriorityLevel() const { return lowest_; }

 private:
  int HighestInService() const;
  void EndOfInterrupt(uint8_t command);
  void WriteRegister(uint16_t offset, uint8_t value);
  void OutputChanged();

  uint8_t vectorBase_;
  uint8_t irr_ = 0, isr_ = 0, imr_ = 0xFF;
  uint8_t inputs_ = 0;
  uint8_t lowest_ = 7;
  bool readIsr_ = false;
  uint8_t initStep_ = 0;  // ICW2..ICW4 still expected on the data port
  bool expectIcw4_ = false;
  bool singleMode_ = false;
  Pic8259* master_ = nullptr;  // whose input the INT output drives, in a cascade
  uint8_t masterLevel_ = 0;
};

// The AT's pair: the slave's INT output drives the master's level 2, so a card's IRQ 2
// line, which the PC/XT bus had on the master, arrives at the slave's level 1 (IRQ 9).
class InterruptControllers final : public InterruptAcknowledge {
 public:
  static constexpr uint8_t CascadeLevel = 2;
  static constexpr uint8_t RedirectedIrq = 9;  // where the bus's IRQ 2 arrives
  InterruptControllers();
  InterruptControllers(const InterruptControllers&) = delete;  // the slave drives this master
  InterruptControllers& operator=(const InterruptControllers&) = delete;
  Pic8259 master{pic::MasterVectorBase};
  Pic8259 slave{pic::SlaveVectorBase};
  // Drives an IRQ line of the bus: 0 to 7 on the master, 8 to 15 on the slave, 2 as 9.
  void SetIrq(uint8_t irq, bool high);
  // The vector to deliver now, acknowledged in both controllers; -1 when none.
  int AcknowledgePending() override;
};

}  // namespace pc
