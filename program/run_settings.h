#pragma once
// The run settings, filled once from the command line.
#include <cstdint>

#include "text/text.h"

enum RunModes : uint8_t { ReceiveMode = 0, SendMode = 1, NoPortMode = 2 };

constexpr uint8_t SendSequenceCapacity = 32;
constexpr uint16_t DefaultRepeatLockTicks = 36;

struct RunSettingSet {
  uint8_t RunMode;
  uint16_t RepeatLockPeriod;  // ticks
  uint8_t PrinterEcho;        // /D
  Text SendSequence;          // at most 32 characters
  uint8_t ConfigPresent;      // "veska.cfg" could be opened when receiving began
};
extern RunSettingSet RunSettings;

constexpr RunSettingSet LoadTimeRunSettings{NoPortMode, DefaultRepeatLockTicks, 0, Text{}, 0};
