#pragma once
// The DOS I/O status of the program: the first error since it was last taken wins.
#include <cstdint>

#include "dos/dos_call.h"

void FailIo(uint16_t error);
// A DOS call about to be made: a critical error from now on belongs to it.
void BeginDosIo();
// The status of a call that came back: nothing on success, else its error number
// (for a critical error that was answered, the number that error stands for).
void EndDosIo(const DosResult& result);
