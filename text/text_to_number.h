#pragma once
#include <cstdint>

#include "text/text.h"

// Decimal or "$" hexadecimal, with an optional sign, into a signed 32-bit value.
// Returns the error position: 0 on success, else the place (from 1) where it stopped.
uint16_t TextToNumber(const Text& text, int32_t& value);
