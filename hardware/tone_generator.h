#pragma once
// Tones on the speaker (timer channel 2) and on TxD (a stream of 55h at twice the
// tone's frequency), and the busy-wait delay on timer channel 0.
#include <cstdint>

void StartTone(uint8_t toneIndex, bool viaModem);
void StopTone();
void DelayMs(int32_t milliseconds);
