#pragma once
// How the virtual time meets the wall clock and the operator: keys from the terminal and
// from breaks, the wall clock kept when something real depends on it, the idle wait for
// the next event, and the grace a break gives the program before it is stopped.
#include <cstdint>

#include "pc/bios/keyboard_buffer.h"
#include "pc/host/host_link.h"
#include "pc/machine/machine_core.h"

namespace pc {

struct PacingMode {
  bool useTerminal = false;      // read keys from the terminal on standard input
  bool paced = false;            // an idle machine waits for the wall clock
  bool keepToWallClock = false;  // a real port or a live sound: never run ahead of the wall clock
};

class Pacing {
 public:
  Pacing(Machine& machine, KeyboardBuffer& keys);
  void Start(const PacingMode& mode);
  void Finish() { host_.Finish(); }

  // The program looks at its keys: typed keys and breaks reach it.
  void PollKeys();
  // Nothing can happen before the next event: wait for it on the wall clock when paced,
  // unless a key comes first, then run to it.
  void Idle();
  // Called at every tick and change that the world sees: holds the machine to the wall clock.
  void KeepToWallClock();
  // Waits until the wall clock reaches `clock`, or a break comes.
  void KeepUp(uint64_t clock) { host_.KeepUp(clock); }
  // The machine's attention: breaks become keys; one the program has not come to look for
  // within the grace stops it. True while a break waits for the program.
  bool AttendHost();

  // Called before the terminal is read and before a wait for the wall clock.
  std::function<void()>& beforeHostWait() { return host_.beforeHostWait; }

 private:
  Machine& machine_;
  KeyboardBuffer& keys_;
  HostLink host_;
  bool keepToWallClock_ = false;
  uint64_t breakSince_ = Never;  // when a break came that the program has not yet looked for
};

}  // namespace pc
