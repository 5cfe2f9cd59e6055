/*
 * Holds timed keys sorted by clock with one scheduler event set for the earliest; each arrival
 * queues one key and sets the next. Attach must come before PushAt.
 */
#include "pc/bios/keyboard_buffer.h"

namespace pc {

void KeyboardBuffer::Attach(Scheduler& scheduler) {
  scheduler_ = &scheduler;
  arrival_ = scheduler.Add([this](uint64_t) { Arrive(); });
}

void KeyboardBuffer::PushAt(uint64_t clock, uint16_t key) {
  timedKeys_.emplace(clock, key);
  scheduler_->Schedule(arrival_, timedKeys_.begin()->first);
}

void KeyboardBuffer::Arrive() {
  auto first = timedKeys_.begin();
  keys_.push_back(first->second);
  timedKeys_.erase(first);
  if (!timedKeys_.empty()) scheduler_->Schedule(arrival_, timedKeys_.begin()->first);
}

}  // namespace pc
