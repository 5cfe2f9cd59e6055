#include "hardware/timer_tick.h"

#include "hardware/ptt.h"
#include "hardware/tone_generator.h"
#include "platform/lpt.h"

volatile uint8_t AlarmActive;
volatile uint8_t AlarmPhase;
volatile uint16_t AlarmTicks;
volatile uint8_t PttHoldActive;
volatile uint16_t PttTicks;
volatile uint8_t LptPulseActive;
volatile uint16_t LptTicks;
volatile uint8_t LptValue;
volatile uint8_t ToneHoldTicks;
volatile uint8_t GapTicks;
volatile uint16_t RepeatLockTicks;

FarAddress OldTimerVector;

namespace {
constexpr uint8_t AlarmHighTone = 2;  // 1160 Hz
constexpr uint8_t AlarmLowTone = 13;  // 810 Hz
}  // namespace

void TimerTickHandler() {
  if (AlarmActive) {
    if (AlarmPhase) {
      AlarmPhase = 0;
      StartTone(AlarmLowTone, false);
    } else {
      AlarmPhase = 1;
      StartTone(AlarmHighTone, false);
    }
    AlarmTicks = static_cast<uint16_t>(AlarmTicks - 1);
    if (AlarmTicks == 0) {
      AlarmActive = 0;
      StopTone();
    }
  }
  if (PttHoldActive) {
    PttOn();
    if (PttTicks != 0) {
      PttTicks = static_cast<uint16_t>(PttTicks - 1);
    } else {
      PttHoldActive = 0;
      PttOff();
    }
  }
  if (LptPulseActive) {
    WriteLptData(LptValue);
    if (LptTicks != 0) {
      LptTicks = static_cast<uint16_t>(LptTicks - 1);
    } else {
      LptPulseActive = 0;
      WriteLptData(0);
    }
  }
  if (ToneHoldTicks != 0) ToneHoldTicks = static_cast<uint8_t>(ToneHoldTicks - 1);
  if (GapTicks != 0) GapTicks = static_cast<uint8_t>(GapTicks - 1);
  if (RepeatLockTicks != 0) RepeatLockTicks = static_cast<uint16_t>(RepeatLockTicks - 1);
  // The BIOS's handler counts the tick and sends the end of interrupt for IRQ 0.
  CallChainedHandler(OldTimerVector);
}
