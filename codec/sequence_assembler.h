#pragma once
// Builds calls from classified tones. The receive loop feeds it every tone it takes,
// tells it when its countdowns have run out, and hands a new call on.
#include <cstdint>

#include "text/text.h"

constexpr uint8_t ToneHoldStart = 3;  // ticks without a tone before the vote starts afresh
constexpr uint8_t GapStart = 3;       // ticks without a new character before a sequence closes
constexpr uint8_t CallLength = 5;

extern Text ReceivedSequence;    // the characters appended since the sequence began
extern Text LastLoggedSequence;  // the last closed call, handed on or held back
extern uint8_t LastTone;         // the tone of the last character appended; NoTone after a close

// Empty, as at the start of the loop and after every close.
void StartSequence();

struct ToneStep {
  bool toneHeard;          // a tone: the hold countdown starts again
  bool characterAppended;  // a newly decided tone: the gap countdown starts again
};
// One classified tone (NoTone when none came): voted, and a newly decided tone appended
// to ReceivedSequence, the repeat tone as the character before it.
ToneStep AssembleTone(uint8_t classifiedTone);

// The hold countdown has run out: the vote starts afresh.
void ToneHoldEnded();

enum class SequenceClose : uint8_t {
  Dropped,    // not five characters
  HeldBack,   // the same call as the last, within the repeat lock
  NewCall,    // to be handed on
};
// The gap countdown has run out. A five-character sequence is a call, and every call
// becomes LastLoggedSequence. ReceivedSequence is left as it is for the caller; it
// calls StartSequence when done with it.
SequenceClose CloseSequence(bool repeatLockOn);
