#pragma once
#include <cstdint>

constexpr uint8_t ToneRowCount = 19;  // rows 1 to 19; row 0 is "no tone"
constexpr uint8_t NoTone = 0;

// The tables are constants of the header, so that the virtual PC's tone filter tunes to
// them without linking the system's code.

// ZVEI-1 digits and repeat tone (rows 1 to 11), then the special tones.
inline constexpr uint8_t ToneChars[ToneRowCount + 1] = {
    '*', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0',
    'E', 'A', 'C', 'H', 'U', 'L', 'J', 'P', 'W',
};

// Entry 0 unused.
inline constexpr uint16_t ToneFrequencyHz[ToneRowCount + 1] = {
    0,    1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200, 2400,
    2600, 2800, 810,  885,  1750, 1860, 2135, 2280, 970,
};

// One full cycle in timer clocks; entry 0 unused. 'C' (row 13) listens for about 800 Hz
// although the alarm plays it at 810 Hz: 1491 clocks, not 1473.
inline constexpr uint16_t TonePeriodClocks[ToneRowCount + 1] = {
    0,   1126, 1029, 940, 852,  780, 714, 652, 597, 542, 497,
    459, 426,  1491, 1348, 682, 641, 559, 523, 1230,
};

// The repeat tone (row 11): it stands for the character before it.
constexpr uint8_t RepeatToneChar = 'E';

// The first row, counted from 1, whose character is c; NoTone when there is none.
uint8_t ToneIndexOfChar(uint8_t c);
