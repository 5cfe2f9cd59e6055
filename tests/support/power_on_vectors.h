#pragma once
// The vectors that the program hooks, as a machine has them at power-on and as the trace
// writes a vector's address.
#include <map>
#include <string>

#include "platform/platform.h"

namespace testing_support {

// "SSSS:OOOO", as in the trace's VECTOR lines.
std::string VectorText(FarAddress address);

// The timer tick's vector ("08") and IRQ 4's ("0C") of a freshly powered-on machine, by
// their numbers as the trace writes them.
std::map<std::string, std::string> PowerOnVectors();

}  // namespace testing_support
