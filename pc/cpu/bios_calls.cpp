#include "pc/cpu/bios_calls.h"

#include "pc/cpu/x86_engine.h"

namespace pc {
namespace {
namespace function {
constexpr uint8_t ReadKey = 0x00, KeyStatus = 0x01, ShiftFlags = 0x02;
constexpr uint8_t ExtendedReadKey = 0x10, ExtendedKeyStatus = 0x11;
}  // namespace function
constexpr size_t BufferKeys = (bios_data::BufferEnd - bios_data::BufferStart) / bios_data::KeyBytes - 1;
}  // namespace

BiosCalls::BiosCalls(Machine& machine, Bios& bios, EmulatedMemory& memory)
    : machine_(machine), bios_(bios), memory_(memory) {}

void BiosCalls::PowerOn() {
  memory_.SetWord(bios_data::KeyboardStart, bios_data::BufferStart);
  memory_.SetWord(bios_data::KeyboardEnd, bios_data::BufferEnd);
  mirrored_.push_back(0);  // differs from any buffer: the first mirror writes it
  MirrorKeyboard();
}

void BiosCalls::MirrorKeyboard() {
  const std::deque<uint16_t>& keys = bios_.keyboard.Waiting();
  if (keys == mirrored_) return;
  mirrored_ = keys;
  uint16_t tail = bios_data::BufferStart;
  for (size_t i = 0; i < keys.size() && i < BufferKeys; ++i, tail = static_cast<uint16_t>(tail + bios_data::KeyBytes))
    memory_.SetWord(bios_data::BufferBase + tail, keys[i]);
  memory_.SetWord(bios_data::KeyboardHead, bios_data::BufferStart);
  memory_.SetWord(bios_data::KeyboardTail, tail);
}

void BiosCalls::TimerTick() {
  bios_.Run(bios::TimerTickOffset);
  const uint64_t ticks = bios_.ticks();
  memory_.SetWord(bios_data::TickCount, static_cast<uint16_t>(ticks));
  memory_.SetWord(bios_data::TickCount + 2, static_cast<uint16_t>(ticks >> 16));
}

// The key poll is where the BIOS's idle skip lies: it looks at the caller's IF.
BiosCalls::Outcome BiosCalls::Keyboard(CallRegisters& r) {
  switch (r.ah()) {
    case function::KeyStatus:
    case function::ExtendedKeyStatus: {
      machine_.SetInterruptFlag((r.flags & x86::FlagInterrupt) != 0);
      const bool waiting = bios_.KeyWaiting();
      if (waiting) r.ax = bios_.keyboard.Waiting().front();
      r.SetFlag(x86::FlagZero, !waiting);
      break;
    }
    case function::ReadKey:
    case function::ExtendedReadKey:
      // An empty buffer: the call is made again once the interrupts that came are served.
      machine_.SetInterruptFlag((r.flags & x86::FlagInterrupt) != 0);
      if (!bios_.KeyWaiting()) return Outcome::WaitForKey;
      r.ax = bios_.ReadKey();
      break;
    case function::ShiftFlags:
      r.SetAl(0);
      break;
    default:
      return Outcome::Unknown;
  }
  MirrorKeyboard();
  return Outcome::Done;
}

}  // namespace pc
