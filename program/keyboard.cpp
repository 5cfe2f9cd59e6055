/*
 * Asks the BIOS for waiting keystrokes and drains them one by one.
 */
#include "program/keyboard.h"

#include "platform/platform.h"

bool KeyWaiting() { return BiosKeyWaiting(); }

void FlushKeyboard() {
  while (KeyWaiting()) static_cast<void>(BiosReadKey());
}
