#include "program/run_settings.h"

uint8_t RunMode = NoPortMode;
uint16_t RepeatLockPeriod = DefaultRepeatLockTicks;
uint8_t PrinterEcho = 0;
Text SendSequence;
uint8_t ConfigPresent = 0;
