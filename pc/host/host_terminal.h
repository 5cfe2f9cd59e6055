#pragma once
namespace pc {
// Puts the terminal on `fd` into raw mode (no echo, no line buffering) until RestoreTerminal;
// the old mode is put back at exit too.
bool EnterRawTerminal(int fd);
void RestoreTerminal();
}  // namespace pc
