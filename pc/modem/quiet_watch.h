#pragma once
// A live input watched on the wall clock for a receiver that went quiet: nothing at all,
// or only digital silence (exact zeros), for QuietLimit is told, and told again while it
// lasts, but never sooner than RepeatEvery after the last time; a signal that comes back
// after a quiet that was told ends it. The wall clock, since a stalled stream holds the
// virtual time.
#include <chrono>
#include <optional>

namespace pc {

enum class QuietKind { NoAudio, Silence };

class QuietWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds QuietLimit{30};
  static constexpr std::chrono::minutes RepeatEvery{10};

  struct Quiet {
    QuietKind kind;  // NoAudio: nothing arrived within QuietLimit; Silence: only zeros
    Clock::duration lasted;
  };

  explicit QuietWatch(Clock::time_point start) : quietSince_(start) {}
  // Samples arrived at `now`; `signal` when any of them is not zero. Gives how long the
  // quiet lasted when this ends one that was told.
  std::optional<Clock::duration> Arrived(Clock::time_point now, bool signal);
  // The quiet to tell at `now`, once it is due; it then counts as told.
  std::optional<Quiet> Due(Clock::time_point now);
  // How long after `now` a quiet may be due next, if no signal comes.
  Clock::duration UntilDue(Clock::time_point now) const;

 private:
  Clock::time_point DueAt() const;

  Clock::time_point quietSince_;                 // the last signal, or the start
  std::optional<Clock::time_point> lastArrival_;
  std::optional<Clock::time_point> toldAt_;      // the last quiet told, in any quiet
  bool toldThisQuiet_ = false;
};

}  // namespace pc
