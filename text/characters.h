#pragma once
// Single characters of code page 437.
#include <cstdint>

// 'a' to 'z' become 'A' to 'Z'; every other byte, letters beyond ASCII included, stays.
constexpr uint8_t UpperCase(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

constexpr bool IsDecimalDigit(uint8_t c) { return c >= '0' && c <= '9'; }
