#pragma once
// The speaker gate, port 61h: timer channel 2's gate and the speaker's data line.
#include <cstdint>

#include "platform/platform.h"

namespace SpeakerGate {
constexpr IoPort Port{0x61};
constexpr uint8_t Timer2Gate = 0x01;
constexpr uint8_t SpeakerData = 0x02;
constexpr uint8_t SpeakerOn = Timer2Gate | SpeakerData;
}  // namespace SpeakerGate

// Both bits set or both cleared; the other bits of the port are kept as found.
void SpeakerGateOn();
void SpeakerGateOff();
