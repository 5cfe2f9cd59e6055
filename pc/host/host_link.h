#pragma once
// Where the running virtual PC meets the host: keys from the terminal and from signals,
// and the wall clock that paces a machine with nothing to replay.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "pc/host/breaks.h"

namespace pc {

class HostLink {
 public:
  // Reads keys from the terminal on standard input (raw mode) when `useTerminal`; keeps
  // virtual time to the wall clock when `paced`.
  void Start(bool useTerminal, bool paced);
  void Finish();
  bool paced() const { return paced_; }
  // Breaks and typed keys to `pressKey`; the terminal is read every 10 ms of virtual
  // time, or on every look when paced. True when a key came.
  bool PollKeys(uint64_t now);
  // Breaks to `pressKey` as Ctrl-C keys; true when there were any.
  bool TakeBreaks();
  // Waits until the wall clock reaches `clock`; false when a key came first.
  bool WaitFor(uint64_t clock, uint64_t now);
  // Waits until the wall clock reaches `clock`, or a break comes; keys stay where they are.
  void KeepUp(uint64_t clock);

  // Called before the terminal is read and before a wait for the wall clock, so the
  // operator sees all that was written before.
  std::function<void()> beforeHostWait;
  // Where the keys go: the BIOS's keyboard buffer.
  std::function<void(uint16_t key)> pressKey;

 private:
  int terminalFd_ = -1;
  bool paced_ = false;
  uint64_t lastPoll_ = 0;
  // How long to sleep before looking at the wall clock again on the way to `clock` (a
  // short step at most, so keys and breaks are seen); 0 once it is there.
  uint64_t WaitMsUntil(uint64_t clock) const;

  std::chrono::steady_clock::time_point wallOrigin_;
};

}  // namespace pc
