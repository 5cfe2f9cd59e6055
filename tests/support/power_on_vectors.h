#pragma once
// The vectors that the program hooks, as a machine has them at power-on, each address
// written as the trace's VECTOR lines write it ("SSSS:OOOO").
#include <map>
#include <string>

namespace testing_support {

// The timer tick's vector ("08") and IRQ 4's ("0C") of a freshly powered-on machine, by
// their numbers as the trace writes them.
std::map<std::string, std::string> PowerOnVectors();

// Each of those vectors as a run left it: as the trace's last VECTOR line for it left it,
// or as at power-on when the run stopped before the program set it.
std::map<std::string, std::string> VectorsAtTheEnd(const std::string& trace);

// The virtual time in ms of the trace's last line "EVENT STATE" ("RTS off"); -1 for none.
double LastTraceMs(const std::string& trace, const std::string& event, const std::string& state);

}  // namespace testing_support
