/*
 * Writes the interrupt table and the firmware's entry points into emulated memory, and later tells
 * which service an address reached by the CPU stands for. OwnEntry supplies the addresses both for
 * the installation and for the check that a vector is unmoved, so the two agree.
 */
#include "pc/cpu/firmware_entries.h"

#include <cstring>

#include "pc/cpu/x86_engine.h"

namespace pc {
namespace {
constexpr uint32_t RomBytes = 0x10000;

constexpr uint32_t Rom(uint16_t offset) { return real_mode::Linear(memory::RomSegment, offset); }
constexpr uint32_t Dos(uint16_t offset) { return real_mode::Linear(firmware::DosSegment, offset); }

bool HardwareVector(uint32_t v) {
  return (v >= bios::FirstMasterVector && v < bios::FirstMasterVector + bios::LevelsPerController) ||
         (v >= bios::FirstSlaveVector && v < bios::FirstSlaveVector + bios::LevelsPerController);
}

// Any vector other than 16h and 21h gets the terminate entry, so callers ask only about 16h, 20h
// and 21h.
FarAddress OwnEntry(uint8_t n) {
  if (n == firmware::KeyboardVector) return FarAddress{firmware::KeyboardOffset, memory::RomSegment};
  if (n == firmware::DosVector) return FarAddress{firmware::DosCallOffset, firmware::DosSegment};
  return FarAddress{firmware::TerminateOffset, firmware::DosSegment};
}
}  // namespace

FirmwareEntry EntryAt(uint32_t linear, uint16_t pspSegment, uint8_t& vector) {
  // Linear addresses are compared, so any segment and offset pair for the same byte matches:
  // 0070:0004 and 0000:0704 are both 704h.
  if (linear == real_mode::Linear(pspSegment, 0)) return FirmwareEntry::Terminate;  // the PSP's INT 20h
  if (linear == Dos(firmware::DosCallOffset)) return FirmwareEntry::DosCall;
  if (linear == Dos(firmware::TerminateOffset)) return FirmwareEntry::Terminate;
  if (linear == Rom(firmware::KeyboardOffset)) return FirmwareEntry::Keyboard;
  if (linear == Rom(bios::TimerTickOffset)) return FirmwareEntry::TimerTick;
  if (linear == Rom(bios::DummyOffset)) return FirmwareEntry::Dummy;
  // This wraps round for an address below the base; the comparison in the next condition rejects
  // that case.
  const uint32_t v = linear - Rom(bios::HardwareDefaultBase);
  if (linear >= Rom(bios::HardwareDefaultBase) && HardwareVector(v)) {
    vector = static_cast<uint8_t>(v);
    return FirmwareEntry::HardwareDefault;
  }
  return FirmwareEntry::None;
}

void InstallFirmware(const Machine& machine, EmulatedMemory& memory) {
  // ROM that is no entry holds no instruction: running into it is a CPU exception.
  std::memset(memory.AtLinear(Rom(0), RomBytes), x86::InvalidOpcode, RomBytes);
  // Runs after the ROM fill, which would otherwise overwrite the IRETs placed here.
  for (int n = 0; n < memory::VectorCount; ++n) {
    const uint8_t v = static_cast<uint8_t>(n);
    const bool own = v == firmware::KeyboardVector || v == firmware::DosVector || v == firmware::TerminateVector;
    const FarAddress entry = own ? OwnEntry(v) : machine.Vector(v);
    SetVectorIn(memory, v, entry);
    memory.SetByte(real_mode::Linear(entry.segment, entry.offset), x86::IretOpcode);
  }
}

bool VectorOnItsEntry(const EmulatedMemory& memory, uint8_t n) { return VectorIn(memory, n) == OwnEntry(n); }

}  // namespace pc
