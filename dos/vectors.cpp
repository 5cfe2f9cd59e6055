// Interrupt vectors (INT 21h AH=25h, 35h), the system's handler entries and chaining.
#include "dos/dos_call.h"
#include "dos/runtime_symbols.h"
#include "platform/platform.h"

FarAddress GetInterruptVector(uint8_t vector) {
  uint16_t offset;
  uint16_t segment;
  asm volatile("pushw %%es\n\tint $0x21\n\tmov %%es, %1\n\tpopw %%es"
               : "=b"(offset), "=r"(segment)
               : "a"(static_cast<uint16_t>(DosFunction::GetVector | vector))
               : "memory");
  return FarAddress{offset, segment};
}

void SetInterruptVector(uint8_t vector, FarAddress entry) {
  asm volatile("pushw %%ds\n\tmov %w2, %%ds\n\tint $0x21\n\tpopw %%ds"
               :
               : "a"(static_cast<uint16_t>(DosFunction::SetVector | vector)), "d"(entry.offset), "r"(entry.segment)
               : "memory");
}

// Each of the system's handlers gets one of the entries of interrupt_entry.S, with its
// own stack. The system has two handlers, so the entries do not run out.
FarAddress HandlerEntry(InterruptHandler handler) {
  uint8_t slot = 0;
  while (slot + 1 < InterruptEntryCount && InterruptEntryHandlers[slot] != nullptr &&
         InterruptEntryHandlers[slot] != handler)
    ++slot;
  InterruptEntryHandlers[slot] = handler;
  return FarAddress{InterruptEntryOffsets[slot], ProgramSegment};
}

// As INT does it: the flags pushed, then a far call; the handler's IRET pops all three
// words. The address goes in a register, since the push moves the stack under it.
void CallChainedHandler(FarAddress entry) {
  asm volatile("pushfw\n\tlcallw *(%0)" : : "r"(&entry) : "memory", "cc");
}
