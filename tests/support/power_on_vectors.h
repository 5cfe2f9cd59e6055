#pragma once
// The vectors that the program hooks, as a machine has them at power-on, each address
// written as the trace's VECTOR lines write it ("SSSS:OOOO").
#include <map>
#include <string>

namespace testing_support {

// The timer tick's vector ("08") and IRQ 4's ("0C") of a freshly powered-on machine, by
// their numbers as the trace writes them.
std::map<std::string, std::string> PowerOnVectors();

}  // namespace testing_support
