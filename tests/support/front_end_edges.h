#pragma once
// A modem front end run over a whole recording, as the virtual PC feeds it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/modem/front_end.h"

namespace testing_support {

// Pushes `samples` `chunk` at a time (0: all at once), takes the edges known after each
// push, then finishes: every DSR edge's clock, in order.
std::vector<uint64_t> AllEdges(pc::FrontEnd& frontEnd, const std::vector<float>& samples, size_t chunk = 0);

}  // namespace testing_support
