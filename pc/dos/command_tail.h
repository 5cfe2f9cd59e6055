#pragma once
// The DOS command tail made from the host's arguments.
#include <cstddef>
#include <string>
#include <vector>

namespace pc {
// A DOS program counts its arguments in one byte.
constexpr size_t MostCommandWords = 255;
// The words of the arguments, split as COMMAND.COM hands them over: at every run of
// characters 00h to 20h.
std::vector<std::string> CommandTailWords(const std::vector<std::string>& arguments);
}  // namespace pc
