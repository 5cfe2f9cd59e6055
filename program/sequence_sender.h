#pragma once
// Sends a call: keys the transmitter and plays the send plan's tones on TxD and the speaker.
#include "text/text.h"

void SendToneSequence(const Text& sequence);
