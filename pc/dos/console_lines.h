#pragma once
// The DOS console's bytes as a log reader wants them: code page 437 in UTF-8, each line
// whole and ending in LF, the spinner's turns left out.
#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

class ConsoleLines {
 public:
  // Takes the next console bytes; returns the lines they end, in UTF-8, each with its LF.
  std::string Take(const uint8_t* bytes, size_t count);
  // What is left of an unfinished line at the end of the run, in UTF-8.
  std::string Finish();

 private:
  std::string line_;          // the unfinished line's code page 437 bytes
  bool turnPending_ = false;  // line_ is a spinner picture and its CR: a turn unless LF follows
};

}  // namespace pc
