#pragma once
// A call as the station handled it, told by the program to programs around the PC.
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

struct HandledCall {
  uint64_t clock = 0;       // virtual time of the note, in timer clocks
  std::string isoTime;      // virtual date and time, e.g. "2024-03-04T09:07:05.123"
  std::string call;         // its characters, e.g. "12345"
  std::string comment;      // code page 437 bytes as veska.cfg has them; empty when held back
  // The reactions the configuration selected, in their order: "BELL", "PTT", "LPT5",
  // "ACK", "CALL 23456" (the LPT byte and the CALL target as written there).
  std::vector<std::string> reactions;
  bool heldBack = false;    // the repeat lock held it back: not looked up, not logged
  std::string recording;    // the path of its audio's recording (--record-calls); "" none
};

}  // namespace pc
