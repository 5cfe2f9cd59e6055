#pragma once
// Where --mqtt publishes: mqtt://HOST[:PORT][/BASE], or mqtts:// for TLS. The topics lie
// under BASE/STATION, as rtl_433 lays out its own under rtl_433/HOST.
#include <cstdint>
#include <string>

namespace pc {

struct MqttAddress {
  std::string host;          // a name or an address; an IPv6 address without its brackets
  uint16_t port = 0;
  bool tls = false;
  std::string base;          // the topics' first levels, without slashes at either end
};

constexpr uint16_t MqttPort = 1883;
constexpr uint16_t MqttTlsPort = 8883;
constexpr char MqttDefaultBase[] = "veska";

// False with `error` set (one line) when `url` is not such an address.
bool ParseMqttAddress(const std::string& url, MqttAddress& address, std::string& error);

// A station's name stands in the topics as one level: no '/', '+', '#', no control
// character, not empty. False with `error` set otherwise.
bool CheckStationName(const std::string& name, std::string& error);

// The topics of a station: BASE/STATION/events and BASE/STATION/status.
std::string MqttEventsTopic(const MqttAddress& address, const std::string& station);
std::string MqttStatusTopic(const MqttAddress& address, const std::string& station);

}  // namespace pc
