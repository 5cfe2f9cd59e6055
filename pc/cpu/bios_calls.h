#pragma once
// The BIOS for the emulated CPU: INT 16h by register on the virtual PC's BIOS, and the
// BIOS data area that the program reads directly (the keyboard buffer, the tick count).
#include <cstdint>
#include <deque>

#include "pc/bios/bios.h"
#include "pc/cpu/call_registers.h"
#include "pc/cpu/emulated_memory.h"
#include "pc/machine/machine_core.h"

namespace pc {

namespace bios_data {
constexpr uint32_t KeyboardHead = 0x41A, KeyboardTail = 0x41C;  // offsets in segment 40h
constexpr uint32_t KeyboardStart = 0x480, KeyboardEnd = 0x482;
constexpr uint16_t BufferStart = 0x1E, BufferEnd = 0x3E;
constexpr uint32_t BufferBase = 0x400;
constexpr uint32_t TickCount = 0x46C;
constexpr uint16_t KeyBytes = 2;
}  // namespace bios_data

class BiosCalls {
 public:
  enum class Outcome { Done, WaitForKey, Unknown };
  BiosCalls(Machine& machine, Bios& bios, EmulatedMemory& memory);
  // The buffer and the tick count as the BIOS leaves them at power-on.
  void PowerOn();
  Outcome Keyboard(CallRegisters& r);
  // INT 08h of the BIOS: its tick, counted in the data area too.
  void TimerTick();
  // Writes the keys waiting into the data area's buffer when they changed.
  void MirrorKeyboard();

 private:
  Machine& machine_;
  Bios& bios_;
  EmulatedMemory& memory_;
  std::deque<uint16_t> mirrored_;
};

}  // namespace pc
