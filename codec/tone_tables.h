#pragma once
#include <cstdint>

constexpr uint8_t ToneRowCount = 19;  // rows 1 to 19; row 0 is "no tone"
constexpr uint8_t NoTone = 0;

extern const uint8_t ToneChars[ToneRowCount + 1];
extern const uint16_t ToneFrequencyHz[ToneRowCount + 1];   // entry 0 unused
extern const uint16_t TonePeriodClocks[ToneRowCount + 1];  // entry 0 unused
