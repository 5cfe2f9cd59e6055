#pragma once
// Symbols of the start-up, the entries (assembler) and the linker script.
#include <cstdint>

#include "platform/platform.h"

extern "C" {
extern uint16_t ProgramSegment;          // CS = DS = ES = SS
extern const uint8_t PspCommandTail[128];  // length byte, then the characters, then CR

extern volatile uint8_t BreakPending;
extern volatile uint8_t InterruptDepth;  // how many of the system's handlers are running
extern volatile uint8_t CriticalErrorSeen;
extern volatile uint8_t CriticalErrorKind;
extern volatile uint8_t CriticalErrorCode;
extern volatile uint16_t CriticalDeviceAttributes;
void BreakEntry();
void CriticalErrorEntry();

constexpr uint8_t InterruptEntryCount = 4;
extern InterruptHandler InterruptEntryHandlers[InterruptEntryCount];
extern const uint16_t InterruptEntryOffsets[InterruptEntryCount];
}
