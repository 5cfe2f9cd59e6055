#pragma once
// JSON texts (RFC 8259) for the machine's event records.
#include <string>
#include <string_view>

namespace pc {
// `utf8` as a JSON string, in its quotes: the quote and the backslash escaped, every
// control below 20h as its short escape or \u00XX; everything else, DEL too, as it is.
std::string JsonString(std::string_view utf8);
}  // namespace pc
