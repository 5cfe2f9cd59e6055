#pragma once
// Waits for what another process or thread does, with no fixed sleep: `ready` is looked
// at every few milliseconds until it holds; false after a generous wall-clock limit, so a
// hang fails the test, not the suite.
#include <functional>

namespace testing_support {

bool AwaitReady(const std::function<bool()>& ready);

}  // namespace testing_support
