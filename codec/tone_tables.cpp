/*
 * Looks up a character's row in the station's set by linear search.
 */
#include "codec/tone_tables.h"

uint8_t ToneIndexOfChar(uint8_t c) {
  for (uint8_t i = 1; i <= StationTones.rows; ++i) {
    if (StationTones.chars[i] == c) return i;
  }
  return NoTone;
}
