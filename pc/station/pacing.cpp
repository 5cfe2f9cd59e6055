#include "pc/station/pacing.h"

#include "platform/pit.h"

namespace pc {
namespace {
// A break is a key; a program that has not come to its key test this long after it (a
// send, a loop that never ends) is stopped where it is.
constexpr uint64_t BreakGrace = 2 * Pit::ClockHz;
constexpr int BreakExit = 0;  // as a key ends it
}  // namespace

Pacing::Pacing(Machine& machine, KeyboardBuffer& keys) : machine_(machine), keys_(keys) {
  host_.pressKey = [this](uint16_t key) { keys_.Push(key); };
}

void Pacing::Start(const PacingMode& mode) {
  keepToWallClock_ = mode.keepToWallClock;
  host_.Start(mode.useTerminal, mode.paced);
}

void Pacing::PollKeys() {
  host_.PollKeys(machine_.now);
  breakSince_ = Never;  // the program looks at its keys: a break there reaches it
}

void Pacing::Idle() {
  if (host_.paced() && !host_.WaitFor(machine_.scheduler.Earliest(), machine_.now)) return;
  machine_.SkipToNextEvent();
}

void Pacing::KeepToWallClock() {
  if (keepToWallClock_) host_.KeepUp(machine_.now);
}

bool Pacing::AttendHost() {
  if (host_.TakeBreaks() && breakSince_ == Never) breakSince_ = machine_.now;
  if (breakSince_ == Never) return false;
  if (machine_.now - breakSince_ > BreakGrace) machine_.RequestStop(BreakExit);
  else MachineAttention.store(true);  // keep looking while the program has time to notice
  return true;
}

}  // namespace pc
