#pragma once
// Civil dates and times as seconds since 1970-01-01 00:00 (proleptic Gregorian, no zones).
#include <cstdint>

namespace pc {

struct CivilTime {
  int year = 2024, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

int64_t CivilSeconds(const CivilTime& time);
// The date of a day counted from 1970-01-01.
void CivilFromDays(int64_t days, int& year, int& month, int& day);
}  // namespace pc
