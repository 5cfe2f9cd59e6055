#pragma once
#include <cstdint>

namespace pc {
// The DOS I/O error number that stands for a host errno (see the README's table).
uint16_t DosErrorOf(int hostErrno, bool writing);
// What a DOS I/O error number means, in English ("access denied"); "unknown error" for
// a number DOS does not give.
const char* DosErrorMeaning(uint16_t error);
}
