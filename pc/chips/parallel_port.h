#pragma once
// LPT1's parallel port at 378h: the data latch (read back as written), the status and the
// control register. The data lines are what the station switches; status and control are
// not modelled and float high.
#include <cstdint>
#include <functional>

#include "pc/machine/io_bus.h"

namespace pc {

namespace lpt {
constexpr uint16_t Base = 0x378;
constexpr uint16_t Span = 3;
enum Offset : uint16_t { Data = 0, Status = 1, Control = 2 };
}  // namespace lpt

class ParallelPort : public IoDevice {
 public:
  uint8_t Read(uint16_t offset, uint64_t now) override;
  void Write(uint16_t offset, uint8_t value, uint64_t now) override;
  uint8_t data() const { return data_; }
  // Called with the new byte after every write of the data latch.
  std::function<void(uint8_t)> onData;

 private:
  uint8_t data_ = 0;
};

}  // namespace pc
