#pragma once
// The machine's future: one pending time per event source, all in timer clocks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace pc {

enum class EventSource : uint8_t {
  TimerTick,       // PIT channel 0 completes a cycle: IRQ 0
  UartCharacter,   // the 8250's shift register has sent its character
  ModemEdge,       // the converter's output changes: DSR
  AudioRefill,     // the modem has used up the audio read so far
  KeyArrival,      // a scheduled keystroke (end of the recording, tests)
  Count
};

constexpr uint64_t Never = std::numeric_limits<uint64_t>::max();

class Scheduler {
 public:
  Scheduler() { times_.fill(Never); }
  void Schedule(EventSource source, uint64_t clock) {
    const size_t index = Index(source);
    times_[index] = clock;
    if (clock < earliest_ || (clock == earliest_ && index < earliestIndex_)) {
      earliest_ = clock;
      earliestIndex_ = index;
    } else if (index == earliestIndex_) {
      Recompute();  // the earliest event moved later
    }
  }
  void Cancel(EventSource source) {
    const size_t index = Index(source);
    times_[index] = Never;
    if (index == earliestIndex_) Recompute();
  }
  uint64_t TimeOf(EventSource source) const { return times_[Index(source)]; }
  uint64_t Earliest() const { return earliest_; }
  // Takes the earliest event due at or before `limit`; false when none is.
  bool TakeDue(uint64_t limit, EventSource& source, uint64_t& clock) {
    if (earliest_ > limit) return false;
    source = static_cast<EventSource>(earliestIndex_);
    clock = earliest_;
    times_[earliestIndex_] = Never;
    Recompute();
    return true;
  }

 private:
  static size_t Index(EventSource source) { return static_cast<size_t>(source); }
  // Ties go to the first source, as the sources are listed.
  void Recompute() {
    earliest_ = times_[0];
    earliestIndex_ = 0;
    for (size_t i = 1; i < times_.size(); ++i) {
      if (times_[i] < earliest_) {
        earliest_ = times_[i];
        earliestIndex_ = i;
      }
    }
  }
  std::array<uint64_t, static_cast<size_t>(EventSource::Count)> times_;
  uint64_t earliest_ = Never;
  size_t earliestIndex_ = 0;  // the source of earliest_ (any source while nothing is scheduled)
};

}  // namespace pc
