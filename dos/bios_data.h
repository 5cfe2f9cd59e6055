#pragma once
// The BIOS data area at segment 40h: the keyboard buffer and the tick count.
#include <cstdint>

namespace BiosData {
constexpr uint16_t Segment = 0x40;
constexpr uint16_t KeyboardHead = 0x1A;  // offset of the next key to read
constexpr uint16_t KeyboardTail = 0x1C;  // offset where the next key goes
constexpr uint16_t TickCount = 0x6C;     // double word, ticks since midnight
constexpr uint16_t KeyboardStart = 0x80; // the buffer's first and past-the-end offsets
constexpr uint16_t KeyboardEnd = 0x82;
}  // namespace BiosData

inline uint16_t ReadBiosWord(uint16_t offset) {
  uint16_t value;
  asm volatile("pushw %%fs\n\tmovw %w2, %%fs\n\tmovw %%fs:(%1), %0\n\tpopw %%fs"
               : "=r"(value)
               : "b"(static_cast<uint32_t>(offset)), "r"(BiosData::Segment)
               : "memory");
  return value;
}

inline void WriteBiosWord(uint16_t offset, uint16_t value) {
  asm volatile("pushw %%fs\n\tmovw %w2, %%fs\n\tmovw %1, %%fs:(%0)\n\tpopw %%fs"
               :
               : "b"(static_cast<uint32_t>(offset)), "r"(value), "r"(BiosData::Segment)
               : "memory");
}

// The tick handler may carry into the high word between the two reads: read again until
// the high word holds still.
inline uint32_t BiosTickCount() {
  uint16_t high;
  uint16_t low;
  do {
    high = ReadBiosWord(BiosData::TickCount + 2);
    low = ReadBiosWord(BiosData::TickCount);
  } while (high != ReadBiosWord(BiosData::TickCount + 2));
  return (static_cast<uint32_t>(high) << 16) | low;
}
