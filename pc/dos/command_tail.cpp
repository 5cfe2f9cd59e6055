/*
 * Cuts each argument at bytes up to 20h: "a  b" gives two words, an empty argument none.
 */
#include "pc/dos/command_tail.h"

namespace pc {

std::vector<std::string> CommandTailWords(const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  std::string current;
  for (const std::string& argument : arguments) {
    // Unsigned, so that bytes from 80h up do not pass for separators.
    for (unsigned char c : argument) {
      if (c <= 0x20) {
        if (!current.empty()) words.push_back(current);
        current.clear();
      } else {
        current.push_back(static_cast<char>(c));
      }
    }
    if (!current.empty()) words.push_back(current);
    current.clear();
  }
  return words;
}

}  // namespace pc
