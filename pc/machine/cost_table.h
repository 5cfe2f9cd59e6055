#pragma once
// What each platform call costs in virtual time, in timer clocks (1.19 per µs).
#include <cstdint>

namespace pc::cost {
constexpr uint64_t PortAccess = 1;         // an IN or OUT, about 1 µs on an ISA bus
constexpr uint64_t InterruptFlag = 0;      // CLI / STI
constexpr uint64_t InterruptEntry = 4;     // acknowledge, push flags and address, enter the stub
constexpr uint64_t InterruptReturn = 3;    // restore registers, IRET
constexpr uint64_t ChainCall = 2;          // PUSHF, CALL FAR
constexpr uint64_t VectorAccess = 24;      // INT 21h AH=25h / 35h
constexpr uint64_t ConsoleByte = 12;       // one character through DOS standard output
constexpr uint64_t BiosKeyboard = 6;       // INT 16h
constexpr uint64_t FileOperation = 600;    // an INT 21h file call
constexpr uint64_t DateTime = 36;          // INT 21h AH=2Ah / 2Ch
constexpr uint64_t CommandLine = 12;       // reading the command tail
}  // namespace pc::cost
