#pragma once
bool KeyWaiting();      // a keystroke waits; none is taken
void FlushKeyboard();   // every waiting keystroke taken and thrown away
