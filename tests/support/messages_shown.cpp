/*
 * Runs ShowMessage for each number in order on a machine powered on just for this.
 */
#include "tests/support/messages_shown.h"

#include "program/message_catalogue.h"
#include "pc/station/machine_api.h"

namespace testing_support {

std::string MessagesShown(const std::vector<uint8_t>& numbers) {
  pc::MachineOptions options;
  options.captureConsole = true;
  pc::PowerOn(options, {});
  for (uint8_t n : numbers) ShowMessage(n);
  // The bytes are taken before PowerOff ends the machine they came from.
  std::string bytes = pc::ConsoleBytes();
  pc::PowerOff();
  return bytes;
}

}  // namespace testing_support
