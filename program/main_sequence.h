#pragma once
// The program's main sequence, from the printer channel to the exit code. Never returns.
[[noreturn]] void ProgramMain();
