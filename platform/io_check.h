#pragma once
#include <cstdint>

// One test of the DOS I/O status: a failure stops the program at once with the
// I/O error number as exit code (after the hardware has been left safe).
void CheckIoStatus();

// Ends the program from anywhere. The exit procedures run first: while the hardware is
// installed, its own restores it, so no stop leaves a handler hooked or the transmitter keyed.
[[noreturn]] void StopProgram(uint8_t exitCode);
