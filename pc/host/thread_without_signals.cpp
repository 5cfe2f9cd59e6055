/*
 * Starts a thread that inherits its creator's signal mask, filled just for the creation.
 */
#include "pc/host/thread_without_signals.h"

#include <signal.h>

#include <utility>

namespace pc {

std::thread StartThreadWithoutSignals(std::function<void()> work) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  std::thread thread(std::move(work));
  // Signals the caller had already blocked stay blocked.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return thread;
}

}  // namespace pc
