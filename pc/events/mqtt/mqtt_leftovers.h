#pragma once
// What a station's MQTT link keeps in the station's folder from one run to the next: the
// events the broker had not acknowledged at the stop, one payload a line, sent first at the
// next start; and the last sequence number used, so that the next run goes on counting.
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

constexpr char MqttUnsentFile[] = "mqtt-unsent.jsonl";
constexpr char MqttSeqFile[] = "mqtt-seq";

struct MqttLeftovers {
  std::vector<std::string> payloads;  // oldest first
  uint64_t lastSeq = 0;               // the highest seq used so far; 0 before the first
};

// Reads both files of `folder` ("" the current one); a missing file holds nothing. False
// with `error` set when one cannot be read.
bool LoadMqttLeftovers(const std::string& folder, MqttLeftovers& leftovers, std::string& error);
// Writes both (each whole, by a rename), or removes the unsent file when nothing is left.
bool SaveMqttLeftovers(const std::string& folder, const MqttLeftovers& leftovers, std::string& error);

}  // namespace pc
