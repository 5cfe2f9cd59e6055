/*
 * Quotes a text for JSON byte by byte; bytes from 80h up pass through unchecked, so the output is
 * valid UTF-8 only if the input was.
 */
#include "pc/events/json_string.h"

#include <cstdint>
#include <cstdio>

namespace pc {
namespace {
constexpr uint8_t FirstNonControl = 0x20;

// The two-character escapes JSON has for some controls; 0 where it has none.
char ShortEscape(char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return 0;
  }
}
}  // namespace

std::string JsonString(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  out.push_back('"');
  for (char c : utf8) {
    if (char escape = ShortEscape(c)) {
      out.push_back('\\');
      out.push_back(escape);
    } else if (static_cast<uint8_t>(c) < FirstNonControl) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(static_cast<uint8_t>(c)));
      out += code;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace pc
