/*
 * Edits and compares byte strings that carry an explicit length and get no terminator. Appends
 * stop silently at TextCapacity, so an overlong source is cut and the caller is not told.
 * Assignments set the length to 0 and reuse the appends, and comparisons ignore bytes beyond the
 * length.
 */
#include "text/text.h"

void TextClear(Text& text) { text.length = 0; }

void TextAppendChar(Text& text, uint8_t c) {
  if (text.length < TextCapacity) text.chars[text.length++] = c;
}

void TextAppendBytes(Text& text, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count && text.length < TextCapacity; ++i) text.chars[text.length++] = bytes[i];
}

void TextAppendText(Text& text, const Text& tail) { TextAppendBytes(text, tail.chars, tail.length); }

void TextAppendCString(Text& text, const char* cString) {
  while (*cString != '\0' && text.length < TextCapacity) text.chars[text.length++] = static_cast<uint8_t>(*cString++);
}

void TextAssign(Text& text, const Text& source) {
  // Without this, clearing the length would empty the source as well.
  if (&text == &source) return;
  text.length = 0;
  TextAppendText(text, source);
}

void TextAssignCString(Text& text, const char* cString) {
  text.length = 0;
  TextAppendCString(text, cString);
}

void TextTruncate(Text& text, uint8_t length) {
  if (text.length > length) text.length = length;
}

void TextDropFront(Text& text, uint8_t count) {
  if (count >= text.length) {
    text.length = 0;
    return;
  }
  // Ascending order reads each byte before it is overwritten: dropping 2 of 5 moves bytes 2, 3, 4
  // to 0, 1, 2.
  for (uint8_t i = count; i < text.length; ++i) text.chars[i - count] = text.chars[i];
  text.length = static_cast<uint8_t>(text.length - count);
}

bool TextEquals(const Text& a, const Text& b) {
  if (a.length != b.length) return false;
  for (uint8_t i = 0; i < a.length; ++i)
    if (a.chars[i] != b.chars[i]) return false;
  return true;
}

bool TextStartsWith(const Text& text, const Text& prefix) {
  if (prefix.length > text.length) return false;
  for (uint8_t i = 0; i < prefix.length; ++i)
    if (text.chars[i] != prefix.chars[i]) return false;
  return true;
}

// An empty prefix matches, even on an empty text.
bool TextStartsWithCString(const Text& text, const char* prefix) {
  uint8_t i = 0;
  for (; prefix[i] != '\0'; ++i)
    if (i >= text.length || text.chars[i] != static_cast<uint8_t>(prefix[i])) return false;
  return true;
}
