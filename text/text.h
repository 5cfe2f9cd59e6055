#pragma once
// A text: a length-prefixed byte string of at most 255 code page 437 characters.
// Results that would be longer are cut at 255.
#include <cstddef>
#include <cstdint>

constexpr uint8_t TextCapacity = 255;

struct Text {
  uint8_t length;
  uint8_t chars[TextCapacity];
};

void TextClear(Text& text);
void TextAppendChar(Text& text, uint8_t c);
void TextAppendBytes(Text& text, const uint8_t* bytes, size_t count);
void TextAppendText(Text& text, const Text& tail);
void TextAppendCString(Text& text, const char* cString);
void TextAssign(Text& text, const Text& source);
void TextAssignCString(Text& text, const char* cString);
// Keeps only the first `length` characters (no change when it is already shorter).
void TextTruncate(Text& text, uint8_t length);
// Drops the first `count` characters (all of them when there are fewer).
void TextDropFront(Text& text, uint8_t count);
// Same length and the same bytes.
bool TextEquals(const Text& a, const Text& b);
// True when `text` begins with `prefix`, byte for byte.
bool TextStartsWith(const Text& text, const Text& prefix);
bool TextStartsWithCString(const Text& text, const char* prefix);
