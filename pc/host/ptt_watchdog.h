#pragma once
// Bounds on the wall clock how long a real transmitter stays keyed, whatever the outputs
// do. The station keys it for as long as its virtual time says, and the virtual time keeps
// to the wall clock; when the machine stops keeping up while the key is on (an output
// whose reader stopped reading holds it in a write), the watchdog's own thread releases
// the line once the key has been on longer than the virtual time says by more than a
// margin, and tells it on standard error. If the machine is still stuck after that, it
// asks for the run's safe stop and interrupts the write; if even that does not end the
// run, it restores the terminal and ends the process.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>

namespace pc {

class PttWatchdog {
 public:
  // How much longer than the virtual time says a key may stay on before the line is
  // released: a live transmitter stream's lag and a slow tick fit in it.
  static constexpr std::chrono::milliseconds Margin{1000};
  // After the release: a machine stuck this much longer is asked for its safe stop, and
  // one stuck this much longer again ends the process.
  static constexpr std::chrono::milliseconds StopGrace{2000};
  static constexpr std::chrono::milliseconds ExitGrace{2000};

  // `release` releases the line and is safe on any thread; `device` names the port in
  // the message.
  PttWatchdog(void (*release)(), std::string device);
  ~PttWatchdog();
  PttWatchdog(const PttWatchdog&) = delete;
  PttWatchdog& operator=(const PttWatchdog&) = delete;

  // On the machine's thread: the key went on at this virtual clock, went off, and the
  // virtual clock has reached `clock`.
  void Keyed(uint64_t clock);
  void Released();
  void Progress(uint64_t clock);
  // The watchdog released the line: the station must not key it again.
  bool tripped() const { return tripped_.load(); }

 private:
  void Watch();
  bool Overdue(std::chrono::steady_clock::time_point now) const;

  void (*release_)();
  std::string device_;
  pthread_t machineThread_;
  std::atomic<bool> keyed_{false};
  std::atomic<uint64_t> keyedAtClock_{0}, reachedClock_{0};
  std::atomic<int64_t> keyedAtWallUs_{0};
  std::atomic<bool> tripped_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace pc
