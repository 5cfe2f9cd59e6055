/*
 * Splices the station and seq into a line that is already JSON without parsing it, and reads the
 * seq back from the end of such a payload, which is how MqttLink::Open numbers the last run's
 * leftovers again.
 */
#include "pc/events/mqtt/mqtt_payload.h"

#include <charconv>

#include "pc/events/json_string.h"

namespace pc {
namespace {
constexpr std::string_view SeqKey = ",\"seq\":";
}  // namespace

std::string MqttPayload(std::string_view line, const std::string& station, uint64_t seq) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (!line.empty() && line.back() == '}') line.remove_suffix(1);
  std::string payload(line);
  payload += ",\"station\":" + JsonString(station);
  payload += SeqKey;
  payload += std::to_string(seq) + "}";
  return payload;
}

std::string MqttDroppedNotice(uint64_t count, uint64_t lastSeq, const std::string& station) {
  return "{\"event\":\"dropped\",\"count\":" + std::to_string(count) + ",\"last_seq\":" + std::to_string(lastSeq) +
         ",\"station\":" + JsonString(station) + "}";
}

std::optional<uint64_t> MqttSeqOf(std::string_view payload) {
  // Searched from the end, as the event's own fields may hold the same key earlier.
  const size_t at = payload.rfind(SeqKey);
  if (at == std::string_view::npos) return std::nullopt;
  const char* first = payload.data() + at + SeqKey.size();
  const char* last = payload.data() + payload.size();
  uint64_t seq = 0;
  auto [end, ec] = std::from_chars(first, last, seq);
  // The digits must run up to a final brace: `,"seq":17}` gives 17, `,"seq":17,"x":1}` none.
  if (ec != std::errc() || end == first || end + 1 != last || *end != '}') return std::nullopt;
  return seq;
}

}  // namespace pc
