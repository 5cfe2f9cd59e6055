#pragma once
// How a piece of the host that cannot go on (a write that failed, a stream that hangs)
// tells it, once, in one line: the station hands every such report to the machine's one
// failure route (Machine::Fail), which stops the run the safe way with a machine error.
#include <functional>
#include <string>

namespace pc {

using FailureReport = std::function<void(const std::string& message)>;

}  // namespace pc
