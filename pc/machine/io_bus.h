#pragma once
// The PC's I/O address space: each chip answers a range of ports given by its base and
// span; a port that no chip answers reads FFh (the bus floats high) and takes writes.
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// One IN or OUT as the bus saw it (the port log of tests).
struct PortAccess {
  uint64_t clock;
  uint16_t port;
  uint8_t value;
  bool isWrite;
};

// A chip on the bus, addressed by the offset of the port from the chip's base.
class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual uint8_t Read(uint16_t offset, uint64_t now) = 0;
  virtual void Write(uint16_t offset, uint8_t value, uint64_t now) = 0;
};

class IoBus {
 public:
  static constexpr uint8_t FloatingBus = 0xFF;
  IoBus();
  // Maps `device` at ports base .. base + span - 1; false with `error` (one line naming
  // both chips) when the range overlaps a chip mapped before, or leaves the 64K space.
  bool Map(uint16_t base, uint16_t span, IoDevice& device, const std::string& name, std::string& error);
  uint8_t Read(uint16_t port, uint64_t now) {
    const Mapping* m = At(port);
    return m ? m->device->Read(static_cast<uint16_t>(port - m->base), now) : FloatingBus;
  }
  void Write(uint16_t port, uint8_t value, uint64_t now) {
    const Mapping* m = At(port);
    if (m) m->device->Write(static_cast<uint16_t>(port - m->base), value, now);
  }

 private:
  struct Mapping {
    uint16_t base;
    uint32_t end;  // one past the last port
    IoDevice* device;
    std::string name;
  };
  static constexpr uint8_t Unmapped = 0;
  const Mapping* At(uint16_t port) const {
    const uint8_t slot = slotOfPort_[port];
    return slot == Unmapped ? nullptr : &mappings_[slot - 1];
  }
  std::vector<Mapping> mappings_;
  std::vector<uint8_t> slotOfPort_;  // per port: 1 + the index of its mapping, or Unmapped
};

}  // namespace pc
