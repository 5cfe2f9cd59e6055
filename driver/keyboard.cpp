/*
 * Drains waiting keys, testing before each read so that it never blocks.
 */
#include "driver/keyboard.h"

#include "hardware/platform.h"

bool KeyWaiting() { return BiosKeyWaiting(); }

void FlushKeyboard() {
  while (KeyWaiting()) static_cast<void>(BiosReadKey());
}
