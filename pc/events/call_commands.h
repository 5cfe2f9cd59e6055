#pragma once
// --on-call: a host command for every call the station handled, told the call in
// VESKA_CALL, its comment in UTF-8 in VESKA_COMMENT, the virtual date and time in ISO 8601
// in VESKA_TIME, and in VESKA_HELD_BACK whether the repeat lock held it back (1) or not (0).
#include <chrono>
#include <string>
#include <utility>

#include "pc/events/station_events.h"
#include "pc/host/command_runner.h"

namespace pc {

class CallCommands final : public StationEvents {
 public:
  explicit CallCommands(std::string command) : command_(std::move(command)), runner_("--on-call command") {}
  void CallClosed(const HandledCall& call) override;
  // Waits for the commands still queued (see CommandRunner::Drain).
  void Drain(int breaksBefore, std::chrono::steady_clock::time_point endBy) { runner_.Drain(breaksBefore, endBy); }

 private:
  std::string command_;
  CommandRunner runner_;
};

// The value of a variable for these bytes: no environment value can hold a NUL.
std::string EnvironmentValue(std::string text);

}  // namespace pc
