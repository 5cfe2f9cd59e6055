#pragma once
namespace pc {
// Puts the terminal on `fd` into raw mode (no echo, no line buffering) until RestoreTerminal;
// the old mode is put back at exit too.
bool EnterRawTerminal(int fd);
void RestoreTerminal();
// For a stop signal's handler: the old mode while the process is stopped, raw mode again
// once it goes on.
void LeaveRawTerminalForAStop();
void ReturnToRawTerminalAfterAStop();
}  // namespace pc
