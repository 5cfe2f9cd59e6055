#include "codec/tone_tables.h"

// ZVEI-1 digits and repeat tone (rows 1 to 11), then the special tones.
const uint8_t ToneChars[ToneRowCount + 1] = {
    '*', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0',
    'E', 'A', 'C', 'H', 'U', 'L', 'J', 'P', 'W',
};

const uint16_t ToneFrequencyHz[ToneRowCount + 1] = {
    0,    1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200, 2400,
    2600, 2800, 810,  885,  1750, 1860, 2135, 2280, 970,
};

// One full cycle in timer clocks. 'C' (row 13) listens for about 800 Hz although
// the alarm plays it at 810 Hz: 1491 clocks, not 1473.
const uint16_t TonePeriodClocks[ToneRowCount + 1] = {
    0,   1126, 1029, 940, 852,  780, 714, 652, 597, 542, 497,
    459, 426,  1491, 1348, 682, 641, 559, 523, 1230,
};

uint8_t ToneIndexOfChar(uint8_t c) {
  for (uint8_t i = 1; i <= ToneRowCount; ++i) {
    if (ToneChars[i] == c) return i;
  }
  return NoTone;
}
