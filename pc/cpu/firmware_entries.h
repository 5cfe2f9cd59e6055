#pragma once
// Where the emulated CPU finds the BIOS and DOS: every vector points at an entry in ROM or
// in DOS's segment, and reaching an entry is served by the virtual PC's BIOS and DOS,
// which then return as the entry's IRET would. The BIOS's entries lie where the linked-in
// path's vector table has them, so the program sees, saves and puts back the same vectors.
#include <cstdint>

#include "pc/bios/bios.h"
#include "pc/cpu/emulated_memory.h"
#include "pc/machine/machine_core.h"

namespace pc {

namespace firmware {
constexpr uint16_t KeyboardOffset = 0xE82E;  // INT 16h, in ROM where an AT has it
constexpr uint16_t DosSegment = 0x0070;      // DOS's own code, below everything else
constexpr uint16_t DosCallOffset = 0x0000;   // INT 21h
constexpr uint16_t TerminateOffset = 0x0004; // INT 20h
constexpr uint8_t KeyboardVector = 0x16, TerminateVector = 0x20, DosVector = 0x21;
constexpr uint32_t VectorBytes = 4;
}  // namespace firmware

enum class FirmwareEntry { None, TimerTick, Dummy, HardwareDefault, Keyboard, DosCall, Terminate };

// The entry at a linear address; `vector` is set for a hardware default.
FirmwareEntry EntryAt(uint32_t linear, uint16_t pspSegment, uint8_t& vector);

// The vector table as the BIOS leaves it (the machine's), with INT 16h, 20h and 21h on
// their entries, and an IRET at every entry.
void InstallFirmware(const Machine& machine, EmulatedMemory& memory);

// Whether vector `n` still points at the entry that serves it.
bool VectorOnItsEntry(const EmulatedMemory& memory, uint8_t n);

inline FarAddress VectorIn(const EmulatedMemory& memory, uint8_t n) {
  return FarAddress{memory.Word(n * firmware::VectorBytes), memory.Word(n * firmware::VectorBytes + 2)};
}
inline void SetVectorIn(EmulatedMemory& memory, uint8_t n, FarAddress entry) {
  memory.SetWord(n * firmware::VectorBytes, entry.offset);
  memory.SetWord(n * firmware::VectorBytes + 2, entry.segment);
}

}  // namespace pc
