/*
 * Decides when a live input is reported as quiet: Arrived moves the start of the quiet up at each
 * signal, and Due measures from that start and from the last report.
 */
#include "pc/modem/quiet_watch.h"

#include <algorithm>

namespace pc {

std::optional<QuietWatch::Clock::duration> QuietWatch::Arrived(Clock::time_point now, bool signal) {
  lastArrival_ = now;
  if (!signal) return std::nullopt;
  const Clock::duration lasted = now - quietSince_;
  quietSince_ = now;
  if (!toldThisQuiet_) return std::nullopt;
  toldThisQuiet_ = false;
  return lasted;
}

QuietWatch::Clock::time_point QuietWatch::DueAt() const {
  const Clock::time_point limitReached = quietSince_ + QuietLimit;
  // A signal does not clear toldAt_: told at 0:30, last signal at 1:00, the next is due at 10:30,
  // not 1:30.
  return toldAt_ ? std::max(limitReached, *toldAt_ + RepeatEvery) : limitReached;
}

std::optional<QuietWatch::Quiet> QuietWatch::Due(Clock::time_point now) {
  if (now < DueAt()) return std::nullopt;
  toldAt_ = now;
  toldThisQuiet_ = true;
  const bool arrivedLately = lastArrival_ && now - *lastArrival_ < QuietLimit;
  return Quiet{arrivedLately ? QuietKind::Silence : QuietKind::NoAudio, now - quietSince_};
}

QuietWatch::Clock::duration QuietWatch::UntilDue(Clock::time_point now) const {
  return std::max(DueAt() - now, Clock::duration::zero());
}

}  // namespace pc
