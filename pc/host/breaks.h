#pragma once
// What the host's signal handlers raise for the running machine.
#include <atomic>

namespace pc {

// Breaks (SIGINT, SIGTERM, SIGHUP) counted by the host's signal handler, each a Ctrl-C key.
extern std::atomic<int> PendingBreaks;

// Raised from anywhere, a signal handler too, when the machine must look at the host
// (a break) or at a stop it was asked for, before the program goes on.
extern std::atomic<bool> MachineAttention;

// Raised from another thread (the transmitter's watchdog) when the run must stop the safe
// way with a machine error, even from inside a write that waits for its reader.
extern std::atomic<bool> StopForced;

}  // namespace pc
