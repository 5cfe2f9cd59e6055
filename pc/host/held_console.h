#pragma once
// The bytes the DOS console has written that standard output has not taken yet. A pipe or
// a file gets them in blocks, each line at its end; a terminal or a device at once
// (/dev/null, where no write can fail, in blocks).
#include <cstddef>
#include <cstdint>

namespace pc {

constexpr size_t HeldConsoleCapacity = 4096;

// Whether standard output, as it is now, takes held bytes: a pipe, a socket, a file with
// no size limit, or /dev/null. A terminal, any other device, a closed console and a file
// under a size limit are written at once, so each failure comes on the write that causes
// it.
bool StandardOutputHoldsBytes();

// Held bytes wait in one process-wide block, so a fatal signal's handler can still write
// them out.
size_t HeldConsoleLength();
const uint8_t* HeldConsoleBytes();
// Appends; the caller keeps within HeldConsoleCapacity.
void HoldConsoleBytes(const uint8_t* bytes, size_t count);
// Forgets the first `count` held bytes (written, or lost to a failed write).
void DropHeldConsoleBytes(size_t count);

// One attempt to write out what is held, without the machine; safe in a signal handler.
void WriteOutHeldConsoleOnce();

}  // namespace pc
