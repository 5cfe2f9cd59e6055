#pragma once
// A thread for a sound device's blocking calls, with every signal blocked: a break must
// reach the machine's own thread, and interrupt its blocked host calls.
#include <functional>
#include <thread>

namespace pc {

std::thread StartThreadWithoutSignals(std::function<void()> work);

}  // namespace pc
