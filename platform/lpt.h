#pragma once
// The first parallel port's data register.
#include <cstdint>

#include "platform/platform.h"

namespace Lpt {
constexpr IoPort Data{0x378};  // fixed address
}

void WriteLptData(uint8_t value);
