#include "tests/support/power_on_vectors.h"

#include <cstdio>

#include "pc/station/machine_api.h"
#include "platform/pic.h"
#include "platform/platform.h"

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
  std::map<std::string, std::string> found = {{"08", VectorText(GetInterruptVector(TimerTickVector))},
                                              {"0C", VectorText(GetInterruptVector(FindIrqLine(4)->vector))}};
  pc::PowerOff();
  return found;
}

}  // namespace testing_support
