/*
 * Polls a condition against the steady clock, so setting the system time neither shortens nor
 * stretches the wait.
 */
#include "tests/support/await_ready.h"

#include <chrono>
#include <thread>

namespace testing_support {
namespace {
constexpr auto GiveUpAfter = std::chrono::seconds(30);
constexpr auto LookEvery = std::chrono::milliseconds(5);
}  // namespace

bool AwaitReady(const std::function<bool()>& ready) {
  const auto giveUp = std::chrono::steady_clock::now() + GiveUpAfter;
  while (!ready()) {
    // The condition is looked at before the clock, so one that already holds returns true without
    // sleeping.
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(LookEvery);
  }
  return true;
}

}  // namespace testing_support
