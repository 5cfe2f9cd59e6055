#pragma once
// Tones on the speaker (timer channel 2) and on TxD (a stream of ToneByte at twice the
// tone's frequency). The busy-wait delay that times them is DelayMs on timer channel 0.
#include <cstdint>

#include "platform/pit.h"

// 0 1010101 0 1 on the line: five full cycles per character.
constexpr uint8_t ToneByte = 0x55;

void StartTone(uint8_t toneIndex, bool viaModem);
void StopTone();
