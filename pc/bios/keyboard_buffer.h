#pragma once
// The BIOS keyboard buffer: keystrokes as INT 16h hands them out, and keystrokes that
// arrive at a given clock (the end of a recording, tests).
#include <cstdint>
#include <deque>
#include <map>

#include "pc/machine/scheduler.h"

namespace pc {

class KeyboardBuffer {
 public:
  // Adds the event that delivers the timed keys.
  void Attach(Scheduler& scheduler);
  void Push(uint16_t key) { keys_.push_back(key); }
  void PushAt(uint64_t clock, uint16_t key);
  bool Empty() const { return keys_.empty(); }
  // The keys waiting, the next first (for the BIOS data area of an emulated CPU).
  const std::deque<uint16_t>& Waiting() const { return keys_; }
  uint16_t Take() {
    uint16_t key = keys_.front();
    keys_.pop_front();
    return key;
  }

 private:
  void Arrive();

  std::deque<uint16_t> keys_;
  std::multimap<uint64_t, uint16_t> timedKeys_;
  Scheduler* scheduler_ = nullptr;
  Scheduler::EventId arrival_ = 0;
};

}  // namespace pc
