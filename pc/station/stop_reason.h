#pragma once
// Why a run stopped with an exit code other than 0, in one English line for standard
// error: the DOS call that failed with the I/O error number the program stopped with, or
// what the German message of a refused command line means.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/dos/dos_call_notes.h"

namespace pc {

// What a failed console write was on.

// The first failure since the I/O status was last clear: what it was on, and its number.
struct IoFailure {
  uint16_t error = 0;
  std::string subject;  // a file's name as the program gave it, "LPT1 (...)", "standard output"
};

// The last bytes the program wrote to the console (code page 437): where its message is.
class ConsoleTail {
 public:
  static constexpr size_t Kept = 256;  // more than the longest message of a refusal
  void Keep(const uint8_t* bytes, size_t count);
  std::string Bytes() const;

 private:
  std::string held_;
};

// The line's text, without "veska: " and the line end. `code` is the exit code; `failure`
// the program's last failed DOS call; `console` what the console showed last; `words` the
// program's command line.
std::string StopReason(int code, const IoFailure& failure, const ConsoleTail& console,
                       const std::vector<std::string>& words);

}  // namespace pc
