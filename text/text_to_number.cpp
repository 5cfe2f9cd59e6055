/*
 * Scans the text once from left to right: leading blanks, one optional sign, then decimal digits
 * or "$" and hexadecimal digits up to the end. Both digit loops stop at the first character that
 * does not fit, so a trailing blank fails too: "12 " gives 3.
 */
#include "text/text_to_number.h"

#include "text/characters.h"

namespace {
constexpr uint8_t Blank = ' ';
constexpr uint8_t PlusSign = '+';
constexpr uint8_t MinusSign = '-';
constexpr uint8_t HexMark = '$';
constexpr uint32_t HighestDecimalMagnitude = 0x7FFFFFFF;
constexpr uint32_t HexTopNibble = 0xF0000000;

// The value of a hexadecimal digit, or 16 for any other character.
uint8_t HexDigitValue(uint8_t c) {
  constexpr uint8_t NotADigit = 16;
  if (IsDecimalDigit(c)) return static_cast<uint8_t>(c - '0');
  uint8_t upper = UpperCase(c);
  if (upper >= 'A' && upper <= 'F') return static_cast<uint8_t>(upper - 'A' + 10);
  return NotADigit;
}
}  // namespace

uint16_t TextToNumber(const Text& text, int32_t& value) {
  // Stays 0 on every error return, as the result is stored only at the end.
  value = 0;
  uint16_t at = 0;  // counted from 0; the error position is at + 1
  const uint16_t length = text.length;
  while (at < length && text.chars[at] == Blank) ++at;

  bool negative = false;
  if (at < length && (text.chars[at] == PlusSign || text.chars[at] == MinusSign)) {
    negative = text.chars[at] == MinusSign;
    ++at;
  }

  uint32_t magnitude = 0;
  if (at < length && text.chars[at] == HexMark) {
    ++at;
    if (at >= length) return static_cast<uint16_t>(at + 1);
    for (; at < length; ++at) {
      uint8_t digit = HexDigitValue(text.chars[at]);
      // Tested before the shift would lose the top digit: leading zeros are free, a ninth
      // significant digit fails.
      if (digit > 0xF || (magnitude & HexTopNibble) != 0) return static_cast<uint16_t>(at + 1);
      magnitude = (magnitude << 4) | digit;
    }
  } else {
    // No digits left: the position is one past the end, 1 for an empty text, 2 for "-".
    if (at >= length) return static_cast<uint16_t>(at + 1);
    for (; at < length; ++at) {
      uint8_t c = text.chars[at];
      if (!IsDecimalDigit(c)) return static_cast<uint16_t>(at + 1);
      uint32_t digit = static_cast<uint32_t>(c - '0');
      // Tested before multiplying, so nothing wraps: after 214748364 a 7 passes and an 8 fails,
      // even behind a minus sign.
      if (magnitude > (HighestDecimalMagnitude - digit) / 10) return static_cast<uint16_t>(at + 1);
      magnitude = magnitude * 10 + digit;
    }
  }
  // Eight hexadecimal digits are a signed 32-bit pattern: $FFFFFFFF is -1.
  if (negative) magnitude = 0u - magnitude;
  value = static_cast<int32_t>(magnitude);
  return 0;
}
