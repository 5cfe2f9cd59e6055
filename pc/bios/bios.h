#pragma once
// The BIOS of the virtual AT: what it leaves at power-on (vectors, controller masks, the
// tick of timer channel 0), its INT 08h tick handler, the default handlers of the
// hardware interrupts, the INT 71h handler that passes IRQ 9 on as IRQ 2, and INT 16h on
// its keyboard buffer.
#include <cstdint>

#include "pc/bios/keyboard_buffer.h"
#include "pc/chips/pic8259.h"
#include "pc/chips/pit8253.h"
#include "pc/machine/machine_core.h"

namespace pc {

namespace bios {
constexpr uint16_t TimerTickOffset = 0xFEA5;
constexpr uint16_t DummyOffset = 0xFF53;          // a bare IRET
constexpr uint16_t HardwareDefaultBase = 0xE000;  // + vector: EOI and IRET
constexpr uint8_t PowerOnMasterMask = 0xB8;  // timer, keyboard, cascade and floppy enabled
constexpr uint8_t PowerOnSlaveMask = 0xFD;  // IRQ 9 enabled: INT 71h passes it on as IRQ 2
constexpr uint8_t RedirectedVector = 0x71;   // IRQ 9
constexpr uint8_t Irq2Vector = 0x0A;
constexpr uint8_t TimerTickVector = 0x08;
constexpr uint8_t FirstMasterVector = 0x08, FirstSlaveVector = 0x70, LevelsPerController = 8;
}  // namespace bios

// What the BIOS's keyboard services need of the world outside the machine.
class KeyboardHost {
 public:
  virtual ~KeyboardHost() = default;
  // Keys typed on the host since the last look go into the buffer.
  virtual void PollKeys() = 0;
  // Nothing can happen before the next event: let time run to it (or until a key comes).
  virtual void Idle() = 0;
};

class Bios : public RomCode {
 public:
  Bios(Machine& machine, InterruptControllers& pics, Pit8253& pit, KeyboardHost& host);
  // Vectors, controllers and timer as the BIOS leaves them before DOS boots.
  void PowerOn();
  void Run(uint16_t offset) override;
  // Timer ticks counted by INT 08h (0040:006Ch).
  uint64_t ticks() const { return ticks_; }

  // INT 16h function 01h and 00h.
  bool KeyWaiting();
  uint16_t ReadKey();
  KeyboardBuffer keyboard;

 private:
  Machine& machine_;
  InterruptControllers& pics_;
  Pit8253& pit_;
  KeyboardHost& host_;
  uint64_t ticks_ = 0;
  uint64_t interruptsAtKeyTest_ = 0;
};

}  // namespace pc
