#pragma once
// The system timer interrupt (INT 08h) with the timed outputs and the receive loop's countdowns.
#include <cstdint>

#include "platform/lpt.h"
#include "platform/platform.h"

extern volatile uint8_t AlarmActive;
extern volatile uint8_t AlarmPhase;
extern volatile uint16_t AlarmTicks;
extern volatile uint8_t PttHoldActive;
extern volatile uint16_t PttTicks;
extern volatile uint8_t LptPulseActive;
extern volatile uint16_t LptTicks;
extern volatile uint8_t LptValue;
extern volatile uint8_t ToneHoldTicks;
extern volatile uint8_t GapTicks;
extern volatile uint16_t RepeatLockTicks;

extern FarAddress OldTimerVector;

void TimerTickHandler();
