#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {
// Code page 437 bytes as a UTF-8 terminal shows them; bell, tab and line ends stay controls.
std::string Cp437ToUtf8(const uint8_t* bytes, size_t count);
// Code page 437 text, as a file holds it, in UTF-8: the lower half is ASCII as it stands,
// controls and DEL included; the upper half is the letters and signs of the code page.
std::string Cp437TextToUtf8(const std::string& bytes);
}
