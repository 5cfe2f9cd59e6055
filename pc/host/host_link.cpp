/*
 * Feeds breaks and terminal bytes to pressKey and holds virtual time to the wall clock. Start
 * fixes the wall clock's origin, from which WaitMsUntil measures how far a virtual clock is ahead;
 * WaitFor and KeepUp sleep in steps of at most 50 ms until it gives 0. WaitFor takes keys and
 * breaks between steps, while KeepUp leaves both for a later poll.
 */
#include "pc/host/host_link.h"

#include <poll.h>
#include <unistd.h>

#include <thread>

#include "pc/host/host_terminal.h"
#include "platform/pit.h"

namespace pc {
namespace {
constexpr uint64_t ClocksPerSecond = Pit::ClockHz;
constexpr uint64_t HostPollInterval = ClocksPerSecond / 100;
constexpr uint16_t CtrlCKey = 0x2E03;
constexpr uint64_t LongestWaitMs = 50;
}  // namespace


void HostLink::Start(bool useTerminal, bool paced) {
  if (useTerminal && EnterRawTerminal(STDIN_FILENO)) terminalFd_ = STDIN_FILENO;
  paced_ = paced;
  wallOrigin_ = std::chrono::steady_clock::now();
}

void HostLink::Finish() {
  if (terminalFd_ >= 0) RestoreTerminal();
  terminalFd_ = -1;
}

bool HostLink::TakeBreaks() {
  // A plain read first: the locked exchange on every keyboard test costs more than the test.
  if (PendingBreaks.load(std::memory_order_relaxed) == 0) return false;
  // The exchange also takes breaks that came since the read above, so none is lost.
  int n = PendingBreaks.exchange(0);
  for (int i = 0; i < n; ++i) pressKey(CtrlCKey);
  return n > 0;
}

bool HostLink::PollKeys(uint64_t now) {
  const bool broke = TakeBreaks();
  if (terminalFd_ < 0) return broke;
  if (!paced_ && now - lastPoll_ < HostPollInterval) return broke;
  lastPoll_ = now;
  if (beforeHostWait) beforeHostWait();
  unsigned char bytes[32];
  // Raw mode makes this return 0 when nothing is typed; the -1 of a failed read skips the loop
  // too.
  ssize_t n = ::read(terminalFd_, bytes, sizeof bytes);
  for (ssize_t i = 0; i < n; ++i) pressKey(bytes[i]);
  return broke || n > 0;
}

uint64_t HostLink::WaitMsUntil(uint64_t clock) const {
  auto wallNow = std::chrono::steady_clock::now() - wallOrigin_;
  uint64_t wallClocks = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(wallNow).count()) *
                        ClocksPerSecond / 1000000;
  if (wallClocks >= clock) return 0;
  // The 1 rounds up: a clock less than a millisecond ahead would otherwise give 0, which the
  // callers take as arrived.
  uint64_t waitMs = (clock - wallClocks) * 1000 / ClocksPerSecond + 1;
  return waitMs < LongestWaitMs ? waitMs : LongestWaitMs;
}

void HostLink::KeepUp(uint64_t clock) {
  for (bool first = true;; first = false) {
    if (PendingBreaks.load(std::memory_order_relaxed) != 0) return;
    uint64_t waitMs = WaitMsUntil(clock);
    if (waitMs == 0) return;
    if (first && beforeHostWait) beforeHostWait();
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
  }
}

bool HostLink::WaitFor(uint64_t clock, uint64_t now) {
  if (beforeHostWait) beforeHostWait();
  for (;;) {
    if (PollKeys(now)) return false;
    uint64_t waitMs = WaitMsUntil(clock);
    if (waitMs == 0) return true;
    if (terminalFd_ >= 0) {
      // A key ends this wait early, unlike the sleep below.
      pollfd p{terminalFd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(waitMs));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    }
  }
}

}  // namespace pc
