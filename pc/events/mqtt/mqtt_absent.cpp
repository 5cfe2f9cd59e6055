// Built without libmosquitto: --mqtt says so and the station does not start.
#include "pc/events/mqtt/mqtt_link.h"

namespace pc {

struct MqttLink::Client {};

MqttLink::MqttLink() = default;
MqttLink::~MqttLink() = default;

bool MqttLink::Open(const MqttSettings&, std::string& error) {
  error = "--mqtt: veska was built without MQTT (install libmosquitto-dev and build it again)";
  return false;
}

void MqttLink::Send(std::string_view) {}
bool MqttLink::TakeNotice(std::string&) { return false; }
bool MqttLink::refused() const { return false; }
bool MqttLink::Close(std::string&) { return true; }

}  // namespace pc
