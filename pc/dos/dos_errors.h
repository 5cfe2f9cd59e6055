#pragma once
#include <cstdint>

namespace pc {
// The DOS I/O error number that stands for a host errno (see the README's table).
uint16_t DosErrorOf(int hostErrno, bool writing);
}
