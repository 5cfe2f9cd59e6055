/*
 * Reads interrupt vectors from a fresh machine and combines them with what a run's trace tells.
 * The trace is taken as lines of words: time, event, then the event's own fields.
 */
#include "tests/support/power_on_vectors.h"

#include <cstdio>
#include <sstream>

#include "pc/station/machine_api.h"
#include "platform/pic.h"
#include "platform/platform.h"
#include "tests/support/shell.h"

namespace testing_support {

namespace {
// "SSSS:OOOO", as in the trace's VECTOR lines.
std::string VectorText(FarAddress address) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", address.segment, address.offset);
  return text;
}
}  // namespace

std::map<std::string, std::string> PowerOnVectors() {
  pc::MachineOptions options;
  options.captureConsole = true;
  pc::PowerOn(options, {});
  // The keys are the vector numbers in two hex digits, since the trace's words are used as keys of
  // the same map.
  std::map<std::string, std::string> found = {{"08", VectorText(GetInterruptVector(TimerTickVector))},
                                              {"0C", VectorText(GetInterruptVector(FindIrqLine(4)->vector))}};
  pc::PowerOff();
  return found;
}

std::map<std::string, std::string> VectorsAtTheEnd(const std::string& trace) {
  // Starting from power-on fills in vectors the trace never names. Later lines replace earlier
  // ones: "12.5 VECTOR 0C 1234:0010" leaves "0C" at "1234:0010" if no other follows.
  std::map<std::string, std::string> last = PowerOnVectors();
  for (const std::string& line : TextLines(trace)) {
    std::istringstream words(line);
    std::string ms, event, vector, address;
    words >> ms >> event >> vector >> address;
    if (event == "VECTOR") last[vector] = address;
  }
  return last;
}

double LastTraceMs(const std::string& trace, const std::string& event, const std::string& state) {
  double last = -1;
  for (const std::string& line : TextLines(trace)) {
    std::istringstream words(line);
    double ms;
    std::string e, s;
    // Lines with fewer than three words, or without a number first, are passed over.
    if (words >> ms >> e >> s && e == event && s == state) last = ms;
  }
  return last;
}

}  // namespace testing_support
