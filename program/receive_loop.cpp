#include "program/receive_loop.h"

#include <cstdint>

#include "codec/tone_classifier.h"
#include "codec/tone_tables.h"
#include "program/keyboard.h"
#include "program/run_settings.h"
#include "platform/io_check.h"
#include "platform/platform.h"
#include "hardware/serial_interrupt.h"
#include "hardware/timer_tick.h"
#include "program/configuration.h"

Text ReceivedSequence;
Text LastLoggedSequence;

namespace {
constexpr uint8_t SpinnerPositions = 4;
constexpr uint8_t SpinnerChars[SpinnerPositions] = {'|', '/', '-', '\\'};
constexpr uint8_t CarriageReturn = 0x0D;
constexpr uint8_t RepeatToneChar = 'E';
constexpr uint8_t ToneHoldStart = 3;  // ticks without a tone before the vote starts afresh
constexpr uint8_t GapStart = 3;       // ticks without a new character before a call closes
constexpr uint8_t CallLength = 5;

uint8_t LastTone;
uint8_t SpinnerIndex;

void TurnSpinner() {
  SpinnerIndex = static_cast<uint8_t>((SpinnerIndex + 1) % SpinnerPositions);
  const uint8_t picture[2] = {SpinnerChars[SpinnerIndex], CarriageReturn};
  ConsoleWrite(picture, sizeof picture);
  CheckIoStatus();
}

uint8_t TakeClassifiedPeriod() {
  if (PeriodReady == 0) return NoTone;
  PeriodReady = 0;
  uint16_t period = MeasuredPeriod;
  return ClassifyPeriod(period);
}

// The repeat tone stands for the character before it.
void AppendDecidedTone(uint8_t tone) {
  if (ToneChars[tone] == RepeatToneChar) {
    TextAppendChar(ReceivedSequence, ToneChars[LastTone]);
  } else {
    TextAppendChar(ReceivedSequence, ToneChars[tone]);
  }
  LastTone = tone;
}

void CloseSequence() {
  if (ReceivedSequence.length == CallLength) {
    if (RepeatLockTicks == 0 || !TextEquals(ReceivedSequence, LastLoggedSequence)) HandleSequence();
    // Every closed call restarts the lock, also one held back by it.
    RepeatLockTicks = RepeatLockPeriod;
    TextAssign(LastLoggedSequence, ReceivedSequence);
  }
  TextClear(ReceivedSequence);
  LastTone = NoTone;
}
}  // namespace

void ReceiveLoop() {
  TextClear(ReceivedSequence);
  LastTone = NoTone;
  EdgeCount = 0;
  ResetMajorityFilter();
  ToneHoldTicks = 0;
  GapTicks = 0;
  RepeatLockTicks = 0;

  for (;;) {
    uint8_t currentTone = TakeClassifiedPeriod();
    if (currentTone != NoTone) {
      TurnSpinner();
      currentTone = MajorityVote(currentTone);
      ToneHoldTicks = ToneHoldStart;
      if (currentTone != NoTone && currentTone != LastTone) {
        GapTicks = GapStart;
        AppendDecidedTone(currentTone);
      }
    }
    if (ToneHoldTicks == 0) ResetMajorityFilter();
    if (GapTicks == 0) CloseSequence();
    if (KeyWaiting()) return;
  }
}
