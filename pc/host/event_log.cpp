#include "pc/host/event_log.h"

#include <cstdio>

#include "pc/dos/cp437.h"
#include "pc/host/json_string.h"

namespace pc {
namespace {
const char* JsonBool(bool value) { return value ? "true" : "false"; }

// A text of the configuration or the program, in code page 437, as a JSON string.
std::string JsonText(const std::string& cp437) { return JsonString(Cp437TextToUtf8(cp437)); }
}  // namespace

bool EventLog::Open(const std::string& path, std::string& error) {
  file_.onFailure = [this](const std::string& message) {
    if (onFailure) onFailure(message);
  };
  file_.breaks = breaks;
  return file_.Open(path, OutputFile::Opening::Append, error);
}

void EventLog::Event(const char* name, const std::string& time, const std::string& fields) {
  if (!file_.isOpen()) return;
  file_.Write("{\"event\":" + JsonString(name) + ",\"time\":" + JsonString(time) + fields + "}\n");
}

void EventLog::Call(const HandledCall& call) {
  std::string fields = ",\"call\":" + JsonText(call.call);
  fields += ",\"comment\":" + (call.heldBack ? std::string("null") : JsonText(call.comment));
  fields += ",\"reactions\":[";
  for (size_t i = 0; i < call.reactions.size(); ++i) fields += (i ? "," : "") + JsonText(call.reactions[i]);
  fields += std::string("],\"held_back\":") + JsonBool(call.heldBack);
  Event("call", call.isoTime, fields);
}

void EventLog::RtsChanged(uint64_t clock, bool on) { Event("rts", isoTime_(clock), std::string(",\"on\":") + JsonBool(on)); }

void EventLog::SpeakerChanged(uint64_t clock, bool on, double frequencyHz) {
  std::string fields = std::string(",\"on\":") + JsonBool(on);
  if (on) {
    // To a tenth of a hertz, as the trace shows it.
    char frequency[32];
    std::snprintf(frequency, sizeof frequency, ",\"frequency_hz\":%.1f", frequencyHz);
    fields += frequency;
  }
  Event("speaker", isoTime_(clock), fields);
}

void EventLog::LptWritten(uint64_t clock, uint8_t value) {
  // A pulse writes its byte again at every tick; only a change is an event.
  if (value == lptLines_) return;
  lptLines_ = value;
  Event("lpt", isoTime_(clock), ",\"value\":" + std::to_string(value));
}

}  // namespace pc
