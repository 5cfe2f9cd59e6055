#pragma once
// Receive mode's foreground: takes periods from the serial interrupt, feeds the
// sequence assembler, turns the spinner and hands each new call to HandleSequence.
// The sequence itself (ReceivedSequence) lives in codec/sequence_assembler.h.
#include "codec/sequence_assembler.h"

extern uint8_t SpinnerIndex;  // the spinner's last picture, 0 to 3

// Runs until a keystroke waits; the keystroke is left in the buffer.
void ReceiveLoop();
