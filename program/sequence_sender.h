#pragma once
#include <cstdint>

#include "text/text.h"

void SendToneSequence(const Text& sequence);
uint8_t ToneIndexOfChar(uint8_t c);
