#include "pc/events/lpt_commands.h"

namespace pc {

void LptCommands::LptWritten(uint64_t, uint8_t value) {
  // A pulse writes its byte again at every tick; only a change is news.
  if (value == lines_) return;
  lines_ = value;
  runner_.Queue(command_, {{"VESKA_LPT", std::to_string(value)}});
}

}  // namespace pc
