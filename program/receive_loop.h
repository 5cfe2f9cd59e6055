#pragma once
#include "text/text.h"

extern Text ReceivedSequence;
extern Text LastLoggedSequence;

// Runs until a keystroke waits; the keystroke is left in the buffer.
void ReceiveLoop();
