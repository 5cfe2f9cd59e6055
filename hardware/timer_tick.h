#pragma once
// The system timer interrupt (INT 08h) with the timed outputs and the receive loop's countdowns.
#include <cstdint>

#include "platform/lpt.h"
#include "platform/platform.h"

// TickCounters: the timed outputs of the reactions. The foreground writes a count (and
// the value) first and raises the flag last; the handler serves each while its flag is up.
struct TickCounterSet {
  volatile uint8_t AlarmActive;
  volatile uint8_t AlarmPhase;
  volatile uint16_t AlarmTicks;
  volatile uint8_t PttHoldActive;
  volatile uint16_t PttTicks;
  volatile uint8_t LptPulseActive;
  volatile uint16_t LptTicks;
  volatile uint8_t LptValue;
  // Raised by the sender from keying to release: RTS, IER and TxD are its own meanwhile.
  volatile uint8_t SenderActive;
};
extern TickCounterSet TickCounters;

// The receive loop's countdowns: it writes a start value and acts at 0; the handler
// counts each down by one per tick while it is above 0.
struct CountdownSet {
  volatile uint8_t ToneHoldTicks;
  volatile uint8_t GapTicks;
  volatile uint16_t RepeatLockTicks;
};
extern CountdownSet Countdowns;

extern FarAddress OldTimerVector;

void TimerTickHandler();
