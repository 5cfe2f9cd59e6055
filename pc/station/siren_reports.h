#pragma once
// The sirens the modem finds, told at their own virtual time: the audio is read ahead of
// the virtual time, so a finding waits for its clock, and is then matched by clock to the
// call before it. The guideline's evaluator listens for a double tone that begins within
// ListenAfterCallSeconds of the call (and answers ResponseSeconds later); one without a
// call before it is told without a call.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "pc/events/handled_call.h"
#include "pc/events/heard_siren.h"
#include "pc/events/station_events.h"
#include "pc/machine/machine_core.h"
#include "pc/modem/siren_detector.h"
#include "pc/modem/siren_table.h"

namespace pc {

class SirenReports {
 public:
  static constexpr double ListenAfterCallSeconds = 6;

  // `isoTime` gives the virtual date and time of a clock; `tell` gets each siren answered,
  // before the listeners hear of it.
  SirenReports(Machine& machine, SirenTable table, StationEvents& listeners,
               std::function<std::string(uint64_t clock)> isoTime, std::function<void(const HeardSiren&)> tell);
  // A finding of the modem's, told once the virtual time reaches its clock.
  void Found(const SirenFinding& finding);
  // A call the program handled or held back: what a siren after it follows.
  void NoteCall(const HandledCall& call);

 private:
  void Due();
  void ScheduleNext();
  HeardSiren Heard(const SirenFinding& finding) const;

  Machine& machine_;
  SirenTable table_;
  StationEvents& listeners_;
  std::function<std::string(uint64_t)> isoTime_;
  std::function<void(const HeardSiren&)> tell_;
  Scheduler::EventId event_;
  std::deque<SirenFinding> waiting_;
  std::optional<HandledCall> lastCall_;
  std::optional<std::string> answeredCall_;  // the call of the siren answered and not yet ended
};

}  // namespace pc
