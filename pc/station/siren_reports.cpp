/*
 * Queues the modem's findings and tells each from one scheduler event when the machine's time
 * reaches its clock. Found arms the event for the front of the queue; Due takes that finding off,
 * reports it and arms the event for the next. NoteCall keeps just the latest call, and a Response
 * is matched against it. The matched call stays in answeredCall_, so that the End that follows
 * names the same call.
 */
#include "pc/station/siren_reports.h"

#include <utility>

#include "platform/pit.h"

namespace pc {
namespace {
constexpr double ClocksPerSecond = Pit::ClockHz;
}  // namespace

SirenReports::SirenReports(Machine& machine, SirenTable table, StationEvents& listeners,
                           std::function<std::string(uint64_t)> isoTime, std::function<void(const HeardSiren&)> tell)
    : machine_(machine),
      table_(std::move(table)),
      listeners_(listeners),
      isoTime_(std::move(isoTime)),
      tell_(std::move(tell)),
      event_(machine.scheduler.Add([this](uint64_t) { Due(); })) {}

void SirenReports::Found(const SirenFinding& finding) {
  waiting_.push_back(finding);
  // With more than one waiting, the event is already armed for the front. Only the front's clock
  // is looked at, so findings are told in the order they came.
  if (waiting_.size() == 1) ScheduleNext();
}

void SirenReports::NoteCall(const HandledCall& call) { lastCall_ = call; }

void SirenReports::ScheduleNext() {
  if (waiting_.empty()) return;
  const uint64_t clock = waiting_.front().clock;
  // A finding whose clock has passed is due at once: clock 900 at time 1000 is scheduled for 1000.
  machine_.scheduler.Schedule(event_, clock > machine_.now ? clock : machine_.now);
}

void SirenReports::Due() {
  const SirenFinding finding = waiting_.front();
  waiting_.pop_front();
  if (finding.kind == SirenFinding::Kind::Response) {
    // With the window of 6 seconds, a call at second 10 is answered by a siren that starts no
    // later than second 16.
    const bool followsCall =
        lastCall_ && lastCall_->clock <= machine_.now &&
        static_cast<double>(finding.startClock) <= static_cast<double>(lastCall_->clock) + ListenAfterCallSeconds * ClocksPerSecond;
    // Set anew at each Response, so one that follows no call also clears the call of the siren
    // before it.
    answeredCall_ = followsCall ? std::optional<std::string>(lastCall_->call) : std::nullopt;
  }
  const HeardSiren siren = Heard(finding);
  if (!siren.ended) tell_(siren);
  listeners_.SirenHeard(siren);
  ScheduleNext();
}

HeardSiren SirenReports::Heard(const SirenFinding& finding) const {
  const SirenPattern& pattern = table_[static_cast<size_t>(finding.pattern)];
  HeardSiren siren;
  siren.clock = machine_.now;
  siren.isoTime = isoTime_(machine_.now);
  siren.ended = finding.kind == SirenFinding::Kind::End;
  siren.call = answeredCall_;
  siren.name = pattern.name;
  siren.tones = {pattern.lowHz};
  if (!pattern.Single()) siren.tones.push_back(pattern.highHz);
  if (siren.ended) siren.seconds = finding.seconds;
  return siren;
}

}  // namespace pc
