#pragma once
// The station's tone set: ZVEI-1 digits and repeat tone (rows 1 to 11), then the special
// tones. Its tables are the DOS program's.
#include <cstdint>

#include "codec/tone_set.h"

constexpr uint8_t ToneRowCount = 19;

inline constexpr uint8_t ToneChars[ToneRowCount + 1] = {
    '*', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0',
    'E', 'A', 'C', 'H', 'U', 'L', 'J', 'P', 'W',
};

inline constexpr uint16_t ToneFrequencyHz[ToneRowCount + 1] = {
    0,    1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200, 2400,
    2600, 2800, 810,  885,  1750, 1860, 2135, 2280, 970,
};

// 'C' (row 13) listens for about 800 Hz although the alarm plays it at 810 Hz: 1491
// clocks, not 1473.
inline constexpr uint16_t TonePeriodClocks[ToneRowCount + 1] = {
    0,   1126, 1029, 940, 852,  780, 714, 652, 597, 542, 497,
    459, 426,  1491, 1348, 682, 641, 559, 523, 1230,
};

inline constexpr ToneSet Zvei1Tones = {
    ToneRowCount,
    ToneChars,
    ToneFrequencyHz,
    TonePeriodClocks,
    11,  // 'E', the repeat tone
    2,   // the alarm's high tone: '2', 1160 Hz
    13,  // and its low tone: 'C', 810 Hz
    {70, 1000, 3500, 1000},
    {'U', 'J'},
    {'V', 'K'},
};
static_assert(WellFormed(Zvei1Tones));

// The set that the station receives and sends.
inline constexpr const ToneSet& StationTones = Zvei1Tones;

// The first row, counted from 1, whose character is c; NoTone when there is none.
uint8_t ToneIndexOfChar(uint8_t c);
