#pragma once
#include <cstdint>

constexpr uint8_t ToneRowCount = 19;  // rows 1 to 19; row 0 is "no tone"
constexpr uint8_t NoTone = 0;

extern const uint8_t ToneChars[ToneRowCount + 1];
extern const uint16_t ToneFrequencyHz[ToneRowCount + 1];   // entry 0 unused
extern const uint16_t TonePeriodClocks[ToneRowCount + 1];  // entry 0 unused

// The repeat tone (row 11): it stands for the character before it.
constexpr uint8_t RepeatToneChar = 'E';

// The first row, counted from 1, whose character is c; NoTone when there is none.
uint8_t ToneIndexOfChar(uint8_t c);
