#pragma once
// The five-tone sets a receiver can listen for, by name. Each other set than the
// station's is the ten digits and the repeat tone, with the length its sender sounds a
// tone; the program itself classifies ZVEI-1 (tone_tables.h), so a front end that hears
// another set hands the program each tone as the station's tone of the same character.
// Periods are whole timer clocks, rounded from the frequencies at compile time.
#include <cstdint>

#include "codec/tone_set.h"
#include "codec/tone_tables.h"

constexpr uint8_t FiveToneRows = 11;  // the digits 1 to 9 and 0, then the repeat tone
constexpr uint8_t FiveToneRepeatRow = 11;
constexpr uint8_t DecimalDigits = 10;

inline constexpr uint8_t FiveToneChars[FiveToneRows + 1] = {
    '*', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'E',
};

// The 8253's input clock, which the receiver times a cycle in (the codec does no I/O, so
// not the platform's header).
constexpr uint32_t ReceiverClockHz = 1193180;

// One cycle of `hz` in timer clocks, rounded to the nearest whole clock.
constexpr uint16_t PeriodClocksOf(uint16_t hz) { return static_cast<uint16_t>((ReceiverClockHz + hz / 2) / hz); }

// A set's tones by row, in the order of FiveToneChars, and the periods they give.
struct FiveToneTable {
  uint16_t frequencyHz[FiveToneRows + 1];
  uint16_t periodClocks[FiveToneRows + 1];
};

// From the digits' tones in the order 0, 1, ..., 9, as the sets are written down, and
// the repeat tone.
constexpr FiveToneTable MakeFiveToneTable(const uint16_t (&digitHz)[DecimalDigits], uint16_t repeatHz) {
  FiveToneTable table{};
  for (uint8_t digit = 1; digit < DecimalDigits; ++digit) table.frequencyHz[digit] = digitHz[digit];
  table.frequencyHz[DecimalDigits] = digitHz[0];
  table.frequencyHz[FiveToneRepeatRow] = repeatHz;
  for (uint8_t row = 1; row <= FiveToneRows; ++row) table.periodClocks[row] = PeriodClocksOf(table.frequencyHz[row]);
  return table;
}

// A set that is only listened for: no alarm rows and no long tones.
constexpr ToneSet ListenedSet(const FiveToneTable& table, int32_t toneMs) {
  return ToneSet{FiveToneRows, FiveToneChars, table.frequencyHz, table.periodClocks, FiveToneRepeatRow,
                 NoTone,       NoTone,        {toneMs, 0, 0, 0}, {NoTone, NoTone},  {NoTone, NoTone}};
}

inline constexpr FiveToneTable Zvei2Table =
    MakeFiveToneTable({2400, 1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200}, 970);
// ZVEI-3 as multimon-ng's demodulator hears it: the ZVEI-1 digits, the repeat tone 970 Hz.
inline constexpr FiveToneTable Zvei3Table = Zvei2Table;
inline constexpr FiveToneTable DzveiTable =
    MakeFiveToneTable({2200, 970, 1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000}, 2400);
// PZVEI's repeat tone is given as 2600 or as 2400 Hz; 2400 Hz is its digit 0, and a
// repeat tone equal to a digit makes 100 and 110 one call. 2600 Hz, ZVEI-1's, keeps
// every call apart.
inline constexpr FiveToneTable PzveiTable =
    MakeFiveToneTable({2400, 1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200}, 2600);
inline constexpr FiveToneTable CcirTable =
    MakeFiveToneTable({1981, 1124, 1197, 1275, 1358, 1446, 1540, 1640, 1747, 1860}, 2110);
inline constexpr FiveToneTable EeaTable = CcirTable;
inline constexpr FiveToneTable EiaTable =
    MakeFiveToneTable({600, 741, 882, 1023, 1164, 1305, 1446, 1587, 1728, 1869}, 459);

constexpr int32_t ZveiToneMs = 70;
constexpr int32_t LongZveiToneMs = 100;  // PZVEI
constexpr int32_t CcirToneMs = 100;
constexpr int32_t EeaToneMs = 40;
constexpr int32_t EiaToneMs = 33;

inline constexpr ToneSet Zvei2Tones = ListenedSet(Zvei2Table, ZveiToneMs);
inline constexpr ToneSet Zvei3Tones = ListenedSet(Zvei3Table, ZveiToneMs);
inline constexpr ToneSet DzveiTones = ListenedSet(DzveiTable, ZveiToneMs);
inline constexpr ToneSet PzveiTones = ListenedSet(PzveiTable, LongZveiToneMs);
inline constexpr ToneSet CcirTones = ListenedSet(CcirTable, CcirToneMs);
inline constexpr ToneSet EeaTones = ListenedSet(EeaTable, EeaToneMs);
inline constexpr ToneSet EiaTones = ListenedSet(EiaTable, EiaToneMs);

struct NamedToneSet {
  const char* name;   // as --tones takes it
  const char* title;  // as the sets are written
  const ToneSet* set;
};

// The station's own set first: the one listened for unless another is named.
inline constexpr NamedToneSet ToneSetsByName[] = {
    {"zvei1", "ZVEI-1", &StationTones}, {"zvei2", "ZVEI-2", &Zvei2Tones}, {"zvei3", "ZVEI-3", &Zvei3Tones},
    {"dzvei", "DZVEI", &DzveiTones},    {"pzvei", "PZVEI", &PzveiTones},  {"ccir", "CCIR", &CcirTones},
    {"eea", "EEA", &EeaTones},          {"eia", "EIA", &EiaTones},
};

// Every character of a set is one the station knows, so the program can be handed it.
constexpr bool StationKnowsEvery(const ToneSet& set) {
  for (uint8_t row = 1; row <= set.rows; ++row)
    if (StationTones.RowOf(set.chars[row]) == NoTone) return false;
  return set.RepeatChar() == StationTones.RepeatChar();
}

constexpr bool EveryNamedSetListenable() {
  for (const NamedToneSet& named : ToneSetsByName)
    if (!Listenable(*named.set) || !StationKnowsEvery(*named.set)) return false;
  return true;
}
static_assert(EveryNamedSetListenable());

// The rounding is the DOS program's: ZVEI-1's digits and repeat tone give its own periods.
constexpr bool RoundsAsTheStation(const FiveToneTable& table) {
  for (uint8_t row = 1; row <= FiveToneRows; ++row) {
    const uint8_t station = StationTones.RowOf(FiveToneChars[row]);
    if (table.frequencyHz[row] == StationTones.frequencyHz[station] &&
        table.periodClocks[row] != StationTones.periodClocks[station])
      return false;
  }
  return true;
}
static_assert(RoundsAsTheStation(PzveiTable));
