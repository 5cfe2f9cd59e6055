#pragma once
// The 8253 timer: channel 0 (system tick, mode 3) and channel 2 (speaker), at 43h/40h/42h.
// Only what the PC relies on: binary counts, low-then-high access, mode 3, the latch.
#include <cstdint>
#include <functional>

#include "pc/machine/io_bus.h"

namespace pc {

namespace pit {
constexpr uint16_t Base = 0x40, Span = 4;
enum Offset : uint16_t { Counter0 = 0, Counter1 = 1, Counter2 = 2, ControlWord = 3 };
}  // namespace pit

class Pit8253 : public IoDevice {
 public:
  struct Channel {
    uint8_t mode = 3;
    uint8_t access = 3;      // 1 low byte, 2 high byte, 3 low then high
    uint32_t count = 65536;  // the running count (0 written means 65,536)
    uint64_t origin = 0;     // clock at which the running count was loaded
    bool running = true;
    bool pending = false;    // a count written while running, taken at the next half cycle
    uint32_t pendingCount = 0;
    uint64_t pendingSince = 0;
    bool writeHigh = false;  // low byte written, high byte expected
    uint8_t writeLow = 0;
    bool readHigh = false;
    bool latched = false;
    uint16_t latch = 0;
  };

  // The channel's 16-bit reading at `now`; in mode 3 it falls by 2 per clock.
  uint16_t Reading(int channel, uint64_t now);
  uint8_t Read(uint16_t offset, uint64_t now) override;
  void Write(uint16_t offset, uint8_t value, uint64_t now) override;
  // Called after a write that changed channel 0's schedule of ticks, and after every write.
  std::function<void()> onChannel0Change;
  std::function<void()> onWrite;
  // The first tick of channel 0 after `after`, or the far future when stopped.
  uint64_t NextTick(uint64_t after);
  // Channel 2's divisor, for the speaker.
  uint32_t SpeakerDivisor() const { return channels_[2].count; }

 private:
  void ApplyPending(Channel& ch, uint64_t now);
  void Load(Channel& ch, uint32_t count, uint64_t now);
  // True when channel 0's schedule of ticks changed.
  bool WriteRegister(uint16_t offset, uint8_t value, uint64_t now);
  Channel channels_[3];
};

}  // namespace pc
