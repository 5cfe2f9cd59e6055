#include "hardware/timer_tick.h"

#include "codec/tone_tables.h"
#include "hardware/ptt.h"
#include "hardware/tone_generator.h"
#include "platform/lpt.h"
#include "platform/speaker.h"

TickCounterSet TickCounters;
CountdownSet Countdowns;

FarAddress OldTimerVector;

namespace {
constexpr uint8_t AlarmHighTone = StationTones.alarmHighRow;
constexpr uint8_t AlarmLowTone = StationTones.alarmLowRow;
}  // namespace

void TimerTickHandler() {
  if (TickCounters.AlarmActive) {
    if (TickCounters.AlarmPhase) {
      TickCounters.AlarmPhase = 0;
      StartTone(AlarmLowTone, false);
    } else {
      TickCounters.AlarmPhase = 1;
      StartTone(AlarmHighTone, false);
    }
    TickCounters.AlarmTicks = static_cast<uint16_t>(TickCounters.AlarmTicks - 1);
    if (TickCounters.AlarmTicks == 0) {
      TickCounters.AlarmActive = 0;
      // A call on the air keeps IER and TxD: its tone must not end with the alarm.
      if (TickCounters.SenderActive) SpeakerGateOff();
      else StopTone();
    }
  }
  if (TickCounters.PttHoldActive) {
    PttOn();
    if (TickCounters.PttTicks != 0) {
      TickCounters.PttTicks = static_cast<uint16_t>(TickCounters.PttTicks - 1);
    } else {
      TickCounters.PttHoldActive = 0;
      // A call on the air keeps the transmitter keyed; the sender releases it at its end.
      if (!TickCounters.SenderActive) PttOff();
    }
  }
  if (TickCounters.LptPulseActive) {
    WriteLptData(TickCounters.LptValue);
    if (TickCounters.LptTicks != 0) {
      TickCounters.LptTicks = static_cast<uint16_t>(TickCounters.LptTicks - 1);
    } else {
      TickCounters.LptPulseActive = 0;
      WriteLptData(0);
    }
  }
  if (Countdowns.ToneHoldTicks != 0) Countdowns.ToneHoldTicks = static_cast<uint8_t>(Countdowns.ToneHoldTicks - 1);
  if (Countdowns.GapTicks != 0) Countdowns.GapTicks = static_cast<uint8_t>(Countdowns.GapTicks - 1);
  if (Countdowns.RepeatLockTicks != 0) Countdowns.RepeatLockTicks = static_cast<uint16_t>(Countdowns.RepeatLockTicks - 1);
  // The BIOS's handler counts the tick and sends the end of interrupt for IRQ 0.
  CallChainedHandler(OldTimerVector);
}
