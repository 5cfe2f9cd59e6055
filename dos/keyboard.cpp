// The BIOS keyboard (INT 16h). A break (Ctrl-C, Ctrl-Break) that DOS saw counts as a
// key waiting, Ctrl-C's, as on the host: receive mode ends the usual way; one that the
// program does not come to look for stops it (break_watch.h).
#include "dos/break_watch.h"
#include "dos/runtime_symbols.h"
#include "platform/platform.h"

namespace {
constexpr uint16_t KeyStatus = 0x0100;
constexpr uint16_t ReadKey = 0x0000;
constexpr uint16_t CtrlCKey = 0x2E03;
}  // namespace

bool BiosKeyWaiting() {
  BreakLookedFor();
  if (BreakPending) return true;
  bool none;
  uint16_t ax = KeyStatus;
  asm volatile("int $0x16" : "+a"(ax), "=@ccz"(none) : : "memory");
  return !none;
}

uint16_t BiosReadKey() {
  BreakLookedFor();
  if (BreakPending) {
    BreakPending = 0;
    return CtrlCKey;
  }
  uint16_t ax = ReadKey;
  asm volatile("int $0x16" : "+a"(ax) : : "memory");
  return ax;
}
