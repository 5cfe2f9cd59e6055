/*
 * The machine's thread stores its clock readings in atomics, and a second thread wakes every 50 ms
 * to compare wall time with virtual time since the key went on. The first overrun releases the
 * line for good, as tripped_ is never cleared. After that, the stop request, the repeated signals
 * and the exit follow only while reachedClock_ stands where it was at the trip.
 */
#include "pc/host/ptt_watchdog.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "pc/host/breaks.h"
#include "pc/host/host_terminal.h"
#include "platform/pit.h"

namespace pc {
namespace {
using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds LookEvery{50};
// Interrupts a blocked write of the machine's thread; its default is to be ignored.
constexpr int InterruptSignal = SIGURG;
constexpr int StuckExit = 2;  // a machine error

// Empty, but needed: an ignored signal would not make a blocked write return EINTR.
void Interrupted(int) {}

int64_t MicrosecondsOf(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}
}  // namespace

// Must run on the machine's thread, since pthread_self() picks the thread that is signalled later.
PttWatchdog::PttWatchdog(void (*release)(), std::string device)
    : release_(release), device_(std::move(device)), machineThread_(pthread_self()) {
  struct sigaction action {};
  action.sa_handler = Interrupted;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the write gives way
  sigaction(InterruptSignal, &action, nullptr);
  thread_ = std::thread([this] { Watch(); });
}

PttWatchdog::~PttWatchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void PttWatchdog::Keyed(uint64_t clock) {
  keyedAtClock_.store(clock);
  reachedClock_.store(clock);
  keyedAtWallUs_.store(MicrosecondsOf(Clock::now()));
  // Set last, so a watcher that sees the key on does not measure from an earlier keying's start.
  keyed_.store(true);
}

void PttWatchdog::Released() { keyed_.store(false); }

void PttWatchdog::Progress(uint64_t clock) { reachedClock_.store(clock); }

bool PttWatchdog::Overdue(Clock::time_point now) const {
  if (!keyed_.load()) return false;
  const int64_t keyedWallUs = MicrosecondsOf(now) - keyedAtWallUs_.load();
  const uint64_t keyedClocks = reachedClock_.load() - keyedAtClock_.load();
  const int64_t keyedVirtualUs = static_cast<int64_t>(keyedClocks * 1000000 / Pit::ClockHz);
  // Keyed for 3.0 s of wall time but 1.9 s of virtual time is 1.1 s behind, past the 1 s margin; a
  // long transmission that keeps pace stays near 0.
  return keyedWallUs - keyedVirtualUs > std::chrono::duration_cast<std::chrono::microseconds>(Margin).count();
}

void PttWatchdog::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  Clock::time_point trippedAt{};
  uint64_t clockAtTrip = 0;
  bool stopAsked = false;
  while (!wake_.wait_for(lock, LookEvery, [this] { return ending_; })) {
    const Clock::time_point now = Clock::now();
    if (!tripped_.load()) {
      if (!Overdue(now)) continue;
      release_();
      tripped_.store(true);
      trippedAt = now;
      clockAtTrip = reachedClock_.load();
      std::fprintf(stderr,
                   "veska: --ptt %s: released the transmitter, keyed %.1f s past the station's time "
                   "(the station is held up)\n",
                   device_.c_str(), std::chrono::duration<double>(Margin).count());
      continue;
    }
    // The machine that goes on again ends the run itself; one that stays stuck is stopped.
    if (reachedClock_.load() != clockAtTrip) continue;
    if (!stopAsked && now - trippedAt > StopGrace) {
      stopAsked = true;
      // Set before the signal: OutputFile::Write retries after EINTR unless it finds this flag
      // set.
      StopForced.store(true);
      MachineAttention.store(true);
      pthread_kill(machineThread_, InterruptSignal);
    } else if (stopAsked && now - trippedAt > StopGrace + ExitGrace) {
      std::fprintf(stderr, "veska: the station does not end: stopped\n");
      RestoreTerminal();
      // Skips destructors and exit handlers, which is why the terminal is restored first.
      _exit(StuckExit);
    } else if (stopAsked) {
      pthread_kill(machineThread_, InterruptSignal);  // a write that began after the first one
    }
  }
}

}  // namespace pc
