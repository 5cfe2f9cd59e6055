#pragma once
// --lpt-exec: a host command for every change of the parallel port's data lines, told the
// new byte in VESKA_LPT (decimal). Each command is a state of the lines: the newest always
// runs, after a break too, so a relay never stays in a state the lines have left.
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "pc/events/station_events.h"
#include "pc/host/command_runner.h"

namespace pc {

class LptCommands final : public StationEvents {
 public:
  explicit LptCommands(std::string command)
      : command_(std::move(command)), runner_("--lpt-exec command", QueueOf::States) {}
  void LptWritten(uint64_t clock, uint8_t value) override;
  // Waits for the commands still queued (see CommandRunner::Drain).
  void Drain(int breaksBefore, std::chrono::steady_clock::time_point endBy) { runner_.Drain(breaksBefore, endBy); }

 private:
  std::string command_;
  CommandRunner runner_;
  uint8_t lines_ = 0;  // the byte the last command was told; the latch holds 0 at power-on
};

}  // namespace pc
