#pragma once
// Where the lines of the station's events go: a file or FIFO today; a transport takes
// each line whole and never holds the station up longer than its own write.
#include <string_view>

namespace pc {

class EventTransport {
 public:
  // One whole line, ending in LF.
  virtual void Send(std::string_view line) = 0;

 protected:
  ~EventTransport() = default;
};

}  // namespace pc
