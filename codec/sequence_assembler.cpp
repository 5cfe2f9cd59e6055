/*
 * Votes on classified tones and appends each newly decided one to ReceivedSequence, which
 * CloseSequence then judges as a call. The state is global, so StartSequence must run before each
 * new sequence.
 */
#include "codec/sequence_assembler.h"

#include "codec/tone_classifier.h"
#include "codec/tone_tables.h"

Text ReceivedSequence;
Text LastLoggedSequence;
uint8_t LastTone;

namespace {

// The repeat tone stands for the character before it.
void AppendDecidedTone(uint8_t tone) {
  if (StationTones.chars[tone] == StationTones.RepeatChar()) {
    TextAppendChar(ReceivedSequence, StationTones.chars[LastTone]);
  } else {
    TextAppendChar(ReceivedSequence, StationTones.chars[tone]);
  }
  // The repeat tone itself is kept, so 1 E 1 gives 111: the last 1 differs from E and counts as
  // new.
  LastTone = tone;
}
}  // namespace

void StartSequence() {
  TextClear(ReceivedSequence);
  LastTone = NoTone;
}

ToneStep AssembleTone(uint8_t classifiedTone) {
  ToneStep step{false, false};
  if (classifiedTone == NoTone) return step;
  step.toneHeard = true;
  uint8_t decided = MajorityVote(classifiedTone);
  if (decided != NoTone && decided != LastTone) {
    AppendDecidedTone(decided);
    step.characterAppended = true;
  }
  return step;
}

void ToneHoldEnded() { ResetMajorityFilter(); }

SequenceClose CloseSequence(bool repeatLockOn) {
  if (ReceivedSequence.length != CallLength) return SequenceClose::Dropped;
  bool repetition = repeatLockOn && TextEquals(ReceivedSequence, LastLoggedSequence);
  // Must follow the comparison, or every call under the lock would look like a repetition.
  TextAssign(LastLoggedSequence, ReceivedSequence);
  return repetition ? SequenceClose::HeldBack : SequenceClose::NewCall;
}
