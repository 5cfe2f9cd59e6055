#pragma once
// The registers a BIOS or DOS call takes and gives back, with the caller's FLAGS, whose
// carry and zero flags carry results.
#include <cstdint>

namespace pc {

struct CallRegisters {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, ds = 0, es = 0;
  uint16_t flags = 0;

  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t al() const { return static_cast<uint8_t>(ax); }
  void SetAl(uint8_t value) { ax = static_cast<uint16_t>((ax & 0xFF00) | value); }
  void SetFlag(uint16_t flag, bool on) { flags = static_cast<uint16_t>(on ? flags | flag : flags & ~flag); }
};

}  // namespace pc
