#pragma once
#include "hardware/text.h"

// Looks ReceivedSequence up in "veska.cfg", runs the reactions, writes the log record.
void HandleSequence();
void DropFirstWord(Text& text);
void FirstWord(const Text& text, Text& word);
