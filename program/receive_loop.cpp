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

namespace {
constexpr uint8_t SpinnerPositions = 4;
constexpr uint8_t SpinnerChars[SpinnerPositions] = {'|', '/', '-', '\\'};
constexpr uint8_t CarriageReturn = 0x0D;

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

void CloseOrDropSequence() {
  SequenceClose close = CloseSequence(RepeatLockTicks != 0);
  if (close == SequenceClose::NewCall) HandleSequence();
  // Every closed call restarts the lock, also one held back by it.
  if (close != SequenceClose::Dropped) RepeatLockTicks = RepeatLockPeriod;
  StartSequence();
}
}  // namespace

void ReceiveLoop() {
  StartSequence();
  EdgeCount = 0;
  ResetMajorityFilter();
  ToneHoldTicks = 0;
  GapTicks = 0;
  RepeatLockTicks = 0;

  for (;;) {
    uint8_t currentTone = TakeClassifiedPeriod();
    if (currentTone != NoTone) TurnSpinner();
    ToneStep step = AssembleTone(currentTone);
    if (step.toneHeard) ToneHoldTicks = ToneHoldStart;
    if (step.characterAppended) GapTicks = GapStart;
    if (ToneHoldTicks == 0) ToneHoldEnded();
    if (GapTicks == 0) CloseOrDropSequence();
    if (KeyWaiting()) return;
  }
}
