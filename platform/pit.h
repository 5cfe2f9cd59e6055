#pragma once
// The 8253/8254 programmable interval timer, as the system uses it.
#include <cstdint>

#include "platform/platform.h"

namespace Pit {
constexpr IoPort Channel0{0x40};
constexpr IoPort Channel2{0x42};
constexpr IoPort Control{0x43};
constexpr uint8_t Channel0SquareWave = 0x36;  // channel 0, low then high byte, mode 3, binary
constexpr uint8_t Channel2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3, binary
constexpr uint8_t LatchChannel0 = 0x06;       // counter-latch command for channel 0
constexpr uint32_t ClockHz = 1193180;         // timer clocks per second
constexpr uint32_t ClocksPerTick = 65536;
}  // namespace Pit

// Speaker gate, port 61h.
namespace SpeakerGate {
constexpr IoPort Port{0x61};
constexpr uint8_t Timer2Gate = 0x01;
constexpr uint8_t SpeakerData = 0x02;
constexpr uint8_t SpeakerOn = Timer2Gate | SpeakerData;
}  // namespace SpeakerGate

// Latches channel 0 and reads it, low byte first. The caller keeps interrupts off, so
// that no other latch falls between the command and the two reads.
uint16_t LatchTimerChannel0();
