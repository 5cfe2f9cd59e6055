/*
 * Defines the process-wide break and stop flags, all initially clear.
 */
#include "pc/host/breaks.h"

namespace pc {

std::atomic<int> PendingBreaks{0};
std::atomic<bool> MachineAttention{false};
std::atomic<bool> StopForced{false};

}  // namespace pc
