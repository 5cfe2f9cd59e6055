#pragma once
// What the station keeps of the program's DOS calls for the line that tells a stop: the
// console's last bytes (a refused command line's message) and the last call that failed,
// with what it was on. Both ways of running the program note the same.
#include <cstdint>
#include <string>

namespace pc {

// What a console call is on, as the stop's line names it.
constexpr char ConsoleSubject[] = "standard output";

class DosCallNotes {
 public:
  virtual void ConsoleWritten(const uint8_t* bytes, uint16_t count) = 0;
  virtual void IoFailed(uint16_t error, std::string subject) = 0;

 protected:
  ~DosCallNotes() = default;
};

}  // namespace pc
