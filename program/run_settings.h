#pragma once
// The run settings, filled once from the command line.
#include <cstdint>

#include "text/text.h"

enum RunModes : uint8_t { ReceiveMode = 0, SendMode = 1, NoPortMode = 2 };

constexpr uint8_t SendSequenceCapacity = 32;
constexpr uint16_t DefaultRepeatLockTicks = 36;

extern uint8_t RunMode;
extern uint16_t RepeatLockPeriod;  // ticks
extern uint8_t PrinterEcho;        // /D
extern Text SendSequence;          // at most 32 characters
extern uint8_t ConfigPresent;      // "veska.cfg" could be opened when receiving began
