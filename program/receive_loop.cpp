/*
 * Polls without ever blocking: a period left in EdgeMailbox becomes a tone, the assembler turns
 * tones into characters, and two countdowns tell when a tone or the whole sequence is over. The
 * loop only loads the countdowns and tests them for 0. A closed sequence is handled, noted as held
 * back or dropped, and a new one is started in each case.
 */
#include "program/receive_loop.h"

#include <cstdint>

#include "codec/sequence_assembler.h"
#include "codec/tone_classifier.h"
#include "codec/tone_tables.h"
#include "hardware/serial_interrupt.h"
#include "hardware/timer_tick.h"
#include "platform/io_check.h"
#include "platform/platform.h"
#include "program/configuration.h"
#include "program/keyboard.h"
#include "program/run_settings.h"

uint8_t SpinnerIndex;

namespace {
constexpr uint8_t SpinnerPositions = 4;
constexpr uint8_t SpinnerChars[SpinnerPositions] = {'|', '/', '-', '\\'};
constexpr uint8_t CarriageReturn = 0x0D;

void TurnSpinner() {
  SpinnerIndex = static_cast<uint8_t>((SpinnerIndex + 1) % SpinnerPositions);
  const uint8_t picture[2] = {SpinnerChars[SpinnerIndex], CarriageReturn};
  ConsoleWrite(picture, sizeof picture);
  CheckIoStatus();
}

// The flag is cleared before the period is read; the other way round, a period arriving in between
// would have its flag wiped.
uint8_t TakeClassifiedPeriod() {
  if (EdgeMailbox.PeriodReady == 0) return NoTone;
  EdgeMailbox.PeriodReady = 0;
  uint16_t period = EdgeMailbox.MeasuredPeriod;
  return ClassifyPeriod(period);
}

// The lock is read before it is reloaded, so a call is judged by the time since the previous one.
void CloseOrDropSequence() {
  SequenceClose close = CloseSequence(Countdowns.RepeatLockTicks != 0);
  if (close == SequenceClose::NewCall) HandleSequence();
  if (close == SequenceClose::HeldBack) NoteCall(ReceivedSequence.chars, ReceivedSequence.length, nullptr, 0, true);
  // Every closed call restarts the lock, also one held back by it.
  if (close != SequenceClose::Dropped) Countdowns.RepeatLockTicks = RunSettings.RepeatLockPeriod;
  StartSequence();
}
}  // namespace

void ReceiveLoop() {
  StartSequence();
  EdgeMailbox.EdgeCount = 0;
  ResetMajorityFilter();
  Countdowns.ToneHoldTicks = 0;
  Countdowns.GapTicks = 0;
  Countdowns.RepeatLockTicks = 0;

  for (;;) {
    uint8_t currentTone = TakeClassifiedPeriod();
    if (currentTone != NoTone) TurnSpinner();
    ToneStep step = AssembleTone(currentTone);
    if (step.toneHeard) Countdowns.ToneHoldTicks = ToneHoldStart;
    if (step.characterAppended) Countdowns.GapTicks = GapStart;
    if (Countdowns.ToneHoldTicks == 0) ToneHoldEnded();
    if (Countdowns.GapTicks == 0) CloseOrDropSequence();
    if (KeyWaiting()) return;
  }
}
