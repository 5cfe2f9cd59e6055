/*
 * Passes event lines to an append-mode output file and drops them while it is not open.
 */
#include "pc/events/event_file.h"

namespace pc {

bool EventFile::Open(const std::string& path, std::string& error) {
  file_.onFailure = [this](const std::string& message) {
    if (onFailure) onFailure(message);
  };
  // Copied at this moment, so `breaks` must be set before Open.
  file_.breaks = breaks;
  return file_.Open(path, OutputFile::Opening::Append, error);
}

void EventFile::Send(std::string_view line) {
  if (file_.isOpen()) file_.Write(line);
}

}  // namespace pc
