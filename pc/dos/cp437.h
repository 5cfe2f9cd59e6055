#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {
// Code page 437 bytes as a UTF-8 terminal shows them; bell, tab and line ends stay controls.
std::string Cp437ToUtf8(const uint8_t* bytes, size_t count);
}
