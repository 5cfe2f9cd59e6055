#pragma once
// An event's line as MQTT carries it: the events file's JSON object with the station's
// name and its sequence number added at its end, without the line's LF. A consumer drops
// a message whose station and seq it has seen already (QoS 1 may bring one twice).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

// `line` is one JSON object ending in "}\n", as the events file gets it.
std::string MqttPayload(std::string_view line, const std::string& station, uint64_t seq);
// Told when the broker is back after the queue dropped its oldest events: how many, and
// the seq of the last one dropped.
std::string MqttDroppedNotice(uint64_t count, uint64_t lastSeq, const std::string& station);
// The seq that MqttPayload added; none for a notice or a line that has none.
std::optional<uint64_t> MqttSeqOf(std::string_view payload);

}  // namespace pc
