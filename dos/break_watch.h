#pragma once
// A break (Ctrl-C, Ctrl-Break, or DOS's INT 23h) that the program does not come to look
// for in its keys within two seconds (a send of long tones runs without a key test)
// stops it where it is, through the program's own safe stop, with the exit code of a key.
#include <cstdint>

using ProgramStop = void (*)(uint8_t exitCode);
// The program's safe stop; none (a program without one): a break is only a key.
extern ProgramStop BreakStop;

// From the foreground with interrupts on, outside every handler.
void WatchForBreak();
// The program looks at its keys: a waiting break reaches it as a key.
void BreakLookedFor();
