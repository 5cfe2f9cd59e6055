#pragma once
// The user name and password for the broker: from a file that only its owner may read
// (--mqtt-auth), or from the environment; never from the command line, where any user's
// ps would show them.
#include <functional>
#include <optional>
#include <string>

namespace pc {

struct MqttCredentials {
  std::string user;
  std::string password;
};

constexpr char MqttUserVariable[] = "VESKA_MQTT_USER";
constexpr char MqttPasswordVariable[] = "VESKA_MQTT_PASSWORD";

// With `authPath`: its first line is the user name, its second the password (LF or CR LF
// at their ends). A file that its group or others may read is refused. Without it:
// VESKA_MQTT_USER and VESKA_MQTT_PASSWORD as `environment` gives them, none when the user
// is unset. False with `error` set (one line).
bool ReadMqttCredentials(const std::string& authPath, const std::function<const char*(const char*)>& environment,
                         std::optional<MqttCredentials>& credentials, std::string& error);

}  // namespace pc
