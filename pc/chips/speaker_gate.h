#pragma once
// Port 61h of the AT's system control port B, as far as the speaker uses it: bit 0 gates
// timer channel 2, bit 1 lets its output through to the speaker. The byte reads back as
// written.
#include <cstdint>
#include <functional>

#include "pc/machine/io_bus.h"

namespace pc {

namespace speaker_gate {
constexpr uint16_t Port = 0x61;
constexpr uint16_t Span = 1;
constexpr uint8_t Timer2Gate = 0x01;
constexpr uint8_t SpeakerData = 0x02;
constexpr uint8_t SpeakerOn = Timer2Gate | SpeakerData;
}  // namespace speaker_gate

class SpeakerGate : public IoDevice {
 public:
  uint8_t Read(uint16_t offset, uint64_t now) override;
  void Write(uint16_t offset, uint8_t value, uint64_t now) override;
  // Channel 2's square wave reaches the speaker.
  bool SpeakerOn() const { return (control_ & speaker_gate::SpeakerOn) == speaker_gate::SpeakerOn; }
  // Called after every write.
  std::function<void()> onChange;

 private:
  uint8_t control_ = 0;
};

}  // namespace pc
