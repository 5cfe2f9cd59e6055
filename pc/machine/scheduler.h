#pragma once
// The machine's future: events, each with its own callback and at most one pending time,
// all in timer clocks. Events due at the same clock fire in the order they were added.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace pc {

constexpr uint64_t Never = std::numeric_limits<uint64_t>::max();

class Scheduler {
 public:
  using Callback = std::function<void(uint64_t clock)>;
  using EventId = size_t;

  // A new event, not yet scheduled; it fires `callback` with the clock it was due at.
  EventId Add(Callback callback) {
    callbacks_.push_back(std::move(callback));
    times_.push_back(Never);
    return times_.size() - 1;
  }
  // Sets the event's time, replacing any earlier one.
  void Schedule(EventId event, uint64_t clock) {
    times_[event] = clock;
    if (clock < earliest_ || (clock == earliest_ && event < earliestEvent_)) {
      earliest_ = clock;
      earliestEvent_ = event;
    } else if (event == earliestEvent_) {
      Recompute();  // the earliest event moved later
    }
  }
  void Cancel(EventId event) {
    times_[event] = Never;
    if (event == earliestEvent_) Recompute();
  }
  uint64_t Earliest() const { return earliest_; }
  // Takes the earliest event due at or before `limit` off the schedule; false when none is.
  bool TakeDue(uint64_t limit, EventId& event, uint64_t& clock) {
    if (earliest_ > limit) return false;
    event = earliestEvent_;
    clock = earliest_;
    times_[earliestEvent_] = Never;
    Recompute();
    return true;
  }
  void Fire(EventId event, uint64_t clock) { callbacks_[event](clock); }

 private:
  void Recompute() {
    earliest_ = Never;
    earliestEvent_ = 0;
    for (size_t i = 0; i < times_.size(); ++i) {
      if (times_[i] < earliest_) {
        earliest_ = times_[i];
        earliestEvent_ = i;
      }
    }
  }
  std::vector<Callback> callbacks_;
  std::vector<uint64_t> times_;
  uint64_t earliest_ = Never;
  size_t earliestEvent_ = 0;  // the event of earliest_ (any event while nothing is scheduled)
};

}  // namespace pc
