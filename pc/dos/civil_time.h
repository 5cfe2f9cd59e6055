#pragma once
// Civil dates and times as seconds since 1970-01-01 00:00 (proleptic Gregorian, no zones).
#include <cstdint>

#include "pc/machine/machine.h"

namespace pc {
int64_t CivilSeconds(const CivilTime& time);
// The date of a day counted from 1970-01-01.
void CivilFromDays(int64_t days, int& year, int& month, int& day);
}  // namespace pc
