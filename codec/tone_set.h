#pragma once
// A tone set: the characters of a selective-call system and the tones that stand for
// them, row by row. Row 0 is "no tone". Every set is a constexpr value of its header, so
// that the virtual PC's tone filter tunes to it without linking the system's code; a set
// of other tones is just another value. Integers only: the system runs on a 386 without
// a coprocessor.
#include <cstdint>

constexpr uint8_t NoTone = 0;

// How long the sender sounds a tone, in milliseconds.
struct ToneDurations {
  int32_t shortMs;             // digits and the repeat tone
  int32_t longMs;              // the long tones
  int32_t extraLongMs;         // the extra-long characters: their long tone, longer
  int32_t silenceAfterLongMs;  // after a long or extra-long tone
};

constexpr uint8_t LongToneCount = 2;

struct ToneSet {
  uint8_t rows;                  // rows 1 to rows
  const uint8_t* chars;          // by row; entry 0 stands for no tone
  const uint16_t* frequencyHz;   // what the sender plays, by row; entry 0 unused
  const uint16_t* periodClocks;  // one full cycle in timer clocks, what the receiver listens for; entry 0 unused
  uint8_t repeatRow;             // the repeat tone: it stands for the character before it
  // The two-tone alarm on the PC speaker alternates these rows.
  uint8_t alarmHighRow;
  uint8_t alarmLowRow;
  ToneDurations durations;
  // The characters that sound long, and for each the character that sends its tone
  // extra long: always the character after it.
  uint8_t longChars[LongToneCount];
  uint8_t extraLongChars[LongToneCount];

  constexpr uint8_t RepeatChar() const { return chars[repeatRow]; }
  // The first row whose character is c; NoTone when there is none.
  constexpr uint8_t RowOf(uint8_t c) const {
    for (uint8_t row = 1; row <= rows; ++row)
      if (chars[row] == c) return row;
    return NoTone;
  }
};

// What a set must be to be listened for: its rows, each character once, the repeat tone.
constexpr bool Listenable(const ToneSet& set) {
  if (set.rows == 0 || set.repeatRow == NoTone || set.repeatRow > set.rows) return false;
  if (set.periodClocks[NoTone] != 0 || set.frequencyHz[NoTone] != 0) return false;
  for (uint8_t row = 1; row <= set.rows; ++row) {
    if (set.periodClocks[row] == 0 || set.frequencyHz[row] == 0) return false;
    if (set.RowOf(set.chars[row]) != row) return false;  // each character once
  }
  return true;
}

// What every set must be that the station also sends and sounds its alarm in, for the
// static_assert of its header.
constexpr bool WellFormed(const ToneSet& set) {
  if (!Listenable(set)) return false;
  if (set.alarmHighRow == NoTone || set.alarmHighRow > set.rows) return false;
  if (set.alarmLowRow == NoTone || set.alarmLowRow > set.rows) return false;
  for (uint8_t k = 0; k < LongToneCount; ++k) {
    if (set.RowOf(set.longChars[k]) == NoTone) return false;
    if (set.extraLongChars[k] != set.longChars[k] + 1) return false;
  }
  return true;
}
