#pragma once
// --on-siren: a host command for every siren the station answers, told the call it followed
// in VESKA_CALL (empty without one), the table's name in VESKA_SIREN, the tones in
// VESKA_TONES ("675+1240", or "2600" for a single tone) and the virtual date and time in
// VESKA_TIME. Each keeps its own queue beside the --on-call commands.
#include <chrono>
#include <string>
#include <utility>

#include "pc/events/station_events.h"
#include "pc/host/command_runner.h"

namespace pc {

class SirenCommands final : public StationEvents {
 public:
  explicit SirenCommands(std::string command) : command_(std::move(command)), runner_("--on-siren command") {}
  // At the answer; the end of the tones runs nothing.
  void SirenHeard(const HeardSiren& siren) override;
  // Waits for the commands still queued (see CommandRunner::Drain).
  void Drain(int breaksBefore, std::chrono::steady_clock::time_point endBy) { runner_.Drain(breaksBefore, endBy); }

 private:
  std::string command_;
  CommandRunner runner_;
};

}  // namespace pc
