#include "pc/events/json_events.h"

#include <cstdio>

#include "pc/events/json_string.h"
#include "pc/host/cp437.h"

namespace pc {
namespace {
const char* JsonBool(bool value) { return value ? "true" : "false"; }

// A text of the configuration or the program, in code page 437, as a JSON string.
std::string JsonText(const std::string& cp437) { return JsonString(Cp437TextToUtf8(cp437)); }

// `fields` after the event's name and time: empty, or beginning with a comma.
std::string Line(const char* name, const std::string& isoTime, const std::string& fields) {
  return "{\"event\":" + JsonString(name) + ",\"time\":" + JsonString(isoTime) + fields + "}\n";
}
}  // namespace

std::string JsonCallLine(const HandledCall& call) {
  std::string fields = ",\"call\":" + JsonText(call.call);
  fields += ",\"comment\":" + (call.heldBack ? std::string("null") : JsonText(call.comment));
  fields += ",\"reactions\":[";
  for (size_t i = 0; i < call.reactions.size(); ++i) fields += (i ? "," : "") + JsonText(call.reactions[i]);
  fields += std::string("],\"held_back\":") + JsonBool(call.heldBack);
  if (!call.recording.empty()) fields += ",\"recording\":" + JsonString(call.recording);
  return Line("call", call.isoTime, fields);
}

std::string JsonRtsLine(const std::string& isoTime, bool on) {
  return Line("rts", isoTime, std::string(",\"on\":") + JsonBool(on));
}

std::string JsonSpeakerLine(const std::string& isoTime, bool on, double frequencyHz) {
  std::string fields = std::string(",\"on\":") + JsonBool(on);
  if (on) {
    // To a tenth of a hertz, as the trace shows it.
    char frequency[32];
    std::snprintf(frequency, sizeof frequency, ",\"frequency_hz\":%.1f", frequencyHz);
    fields += frequency;
  }
  return Line("speaker", isoTime, fields);
}

std::string JsonLptLine(const std::string& isoTime, uint8_t value) {
  return Line("lpt", isoTime, ",\"value\":" + std::to_string(value));
}

std::string JsonRecordingFailedLine(const std::string& isoTime, const std::string& call, const std::string& path,
                                    const std::string& error) {
  return Line("recording", isoTime,
              ",\"call\":" + JsonText(call) + ",\"path\":" + JsonString(path) + ",\"error\":" + JsonString(error));
}

std::string JsonInputLine(const std::string& isoTime, InputState state, double seconds, bool ended) {
  const char* name = state == InputState::NoAudio ? "no_audio" : state == InputState::Silence ? "silence" : "signal";
  // To a tenth of a second: the wall clock's, or the audio's.
  char lasted[48];
  std::snprintf(lasted, sizeof lasted, ",\"seconds\":%.1f", seconds);
  return Line("input", isoTime, ",\"state\":" + JsonString(name) + lasted + ",\"ended\":" + JsonBool(ended));
}

std::string JsonSirenLine(const HeardSiren& siren) {
  std::string fields = ",\"call\":" + (siren.call ? JsonText(*siren.call) : std::string("null"));
  fields += ",\"name\":" + JsonString(siren.name) + ",\"tones\":[";
  for (size_t i = 0; i < siren.tones.size(); ++i) fields += (i ? "," : "") + std::to_string(siren.tones[i]);
  fields += "],\"duration\":";
  if (siren.seconds) {
    // To a tenth of a second, as the tones' length is measured.
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1f", *siren.seconds);
    fields += duration;
  } else {
    fields += "null";
  }
  return Line(siren.ended ? "siren_end" : "siren", siren.isoTime, fields);
}

}  // namespace pc
