#include "dos/break_watch.h"

#include "dos/bios_data.h"
#include "dos/runtime_symbols.h"

ProgramStop BreakStop;

namespace {
constexpr uint32_t BreakGraceTicks = 36;  // two seconds at 18.2 ticks a second
constexpr uint8_t CtrlCCharacter = 0x03;
constexpr uint16_t CtrlBreakKey = 0x0000;  // what the BIOS puts in the buffer for Ctrl-Break
constexpr uint16_t KeyBytes = 2;

bool breakSeen;
uint32_t breakSince;

bool BreakInKeyboardBuffer() {
  uint16_t head = ReadBiosWord(BiosData::KeyboardHead);
  uint16_t tail = ReadBiosWord(BiosData::KeyboardTail);
  if (head == tail) return false;
  uint16_t start = ReadBiosWord(BiosData::KeyboardStart);
  uint16_t end = ReadBiosWord(BiosData::KeyboardEnd);
  for (uint16_t at = head; at != tail;) {
    uint16_t key = ReadBiosWord(at);
    if (key == CtrlBreakKey || static_cast<uint8_t>(key) == CtrlCCharacter) return true;
    at = static_cast<uint16_t>(at + KeyBytes);
    if (at >= end) at = start;
  }
  return false;
}
}  // namespace

void WatchForBreak() {
  if (BreakStop == nullptr) return;
  if (!BreakPending && !BreakInKeyboardBuffer()) return;
  uint32_t now = BiosTickCount();
  // Midnight sets the count back: the grace starts again.
  if (!breakSeen || now < breakSince) {
    breakSeen = true;
    breakSince = now;
    return;
  }
  if (now - breakSince <= BreakGraceTicks) return;
  // Once: the stop's own restore enables interrupts again.
  ProgramStop stop = BreakStop;
  BreakStop = nullptr;
  stop(0);
}

void BreakLookedFor() { breakSeen = false; }
