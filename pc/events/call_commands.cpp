/*
 * Queues one host command for a closed call, with the call's details in environment variables.
 */
#include "pc/events/call_commands.h"

#include <algorithm>

#include "pc/host/cp437.h"

namespace pc {

std::string EnvironmentValue(std::string text) {
  // std::remove only moves the kept characters forward; erase then cuts the leftover tail.
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  return text;
}

void CallCommands::CallClosed(const HandledCall& call) {
  runner_.Queue(command_, {{"VESKA_CALL", EnvironmentValue(call.call)},
                           {"VESKA_COMMENT", EnvironmentValue(Cp437TextToUtf8(call.comment))},
                           {"VESKA_TIME", call.isoTime},
                           {"VESKA_HELD_BACK", call.heldBack ? "1" : "0"}});
}

}  // namespace pc
