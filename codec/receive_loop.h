#pragma once
#include "hardware/text.h"

extern Text ReceivedSequence;
extern Text LastLoggedSequence;

// Runs until a keystroke waits; the keystroke is left in the buffer.
void ReceiveLoop();
