#pragma once
#include "text/text.h"
#include "text/text_file.h"

extern const char ConfigFileName[];  // "veska.cfg"
extern TextFile ConfigFile;  // opened anew in every call

// Looks ReceivedSequence up in "veska.cfg", runs the reactions, writes the log record.
void HandleSequence();
void DropFirstWord(Text& text);
void FirstWord(const Text& text, Text& word);
