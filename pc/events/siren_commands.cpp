/*
 * Turns the start of a siren into one queued run of the command, its details passed as variables.
 */
#include "pc/events/siren_commands.h"

#include "pc/events/call_commands.h"

namespace pc {

void SirenCommands::SirenHeard(const HeardSiren& siren) {
  // The end comes through this same call and would run the command again.
  if (siren.ended) return;
  std::string tones;
  for (int hz : siren.tones) tones += (tones.empty() ? "" : "+") + std::to_string(hz);
  runner_.Queue(command_, {{"VESKA_CALL", siren.call ? EnvironmentValue(*siren.call) : ""},
                           {"VESKA_SIREN", EnvironmentValue(siren.name)},
                           {"VESKA_TONES", tones},
                           {"VESKA_TIME", siren.isoTime}});
}

}  // namespace pc
