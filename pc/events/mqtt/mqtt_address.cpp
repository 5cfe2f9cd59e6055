/*
 * Splits a broker URL into host, port, TLS flag and topic base, checks station names and builds
 * topics from the two. The parser takes the scheme first, cuts the rest at its first slash into
 * authority and base, then separates host and port. It fills a local copy, so the caller's address
 * changes only on success. The topic functions join their parts unchecked and rely on both checks
 * having passed.
 */
#include "pc/events/mqtt/mqtt_address.h"

#include <cstdlib>

namespace pc {
namespace {
constexpr char PlainScheme[] = "mqtt://";
constexpr char TlsScheme[] = "mqtts://";
constexpr unsigned long HighestPort = 65535;

// '+' and '#' are MQTT's wildcards, which a topic published to may not contain. The cast keeps
// UTF-8 bytes from 80h up from counting as negative, and so as controls, where char is signed.
bool HasWildcardOrControl(const std::string& text) {
  for (char c : text)
    if (c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

// Searching backwards from position 0 can match only at the start.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
}  // namespace

bool ParseMqttAddress(const std::string& url, MqttAddress& address, std::string& error) {
  const std::string wanted = "--mqtt wants mqtt://HOST[:PORT][/BASE] or mqtts://...; got '" + url + "'";
  MqttAddress parsed;
  std::string rest;
  if (StartsWith(url, PlainScheme)) {
    // sizeof counts the terminating NUL, hence the 1 taken off.
    rest = url.substr(sizeof PlainScheme - 1);
    parsed.port = MqttPort;
  } else if (StartsWith(url, TlsScheme)) {
    rest = url.substr(sizeof TlsScheme - 1);
    parsed.port = MqttTlsPort;
    parsed.tls = true;
  } else {
    error = wanted;
    return false;
  }
  const size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  std::string base = slash == std::string::npos ? "" : rest.substr(slash + 1);
  while (!base.empty() && base.back() == '/') base.pop_back();
  // No path, "/" and "///" all end up with the default base.
  if (base.empty()) base = MqttDefaultBase;
  if (authority.find('@') != std::string::npos) {
    error = "--mqtt takes no user name or password in the address: give them with --mqtt-auth FILE or in "
            "VESKA_MQTT_USER and VESKA_MQTT_PASSWORD";
    return false;
  }
  std::string afterHost = authority;
  if (StartsWith(authority, "[")) {  // [IPv6]:PORT
    const size_t close = authority.find(']');
    if (close == std::string::npos) {
      error = wanted;
      return false;
    }
    // "[::1]:1884" gives the host "::1" and leaves ":1884" for the port.
    parsed.host = authority.substr(1, close - 1);
    afterHost = authority.substr(close + 1);
    if (!afterHost.empty() && afterHost[0] != ':') {
      error = wanted;
      return false;
    }
  } else {
    parsed.host = authority.substr(0, authority.find(':'));
    afterHost = authority.substr(parsed.host.size());
  }
  if (!afterHost.empty()) {  // ":PORT"
    const std::string port = afterHost.substr(1);
    char* end = nullptr;
    const unsigned long number = std::strtoul(port.c_str(), &end, 10);
    // strtoul would accept leading spaces and a sign, so the first character must be a digit.
    // "1883x" fails on `end`, and an overflow returns a value above HighestPort.
    if (port.empty() || port[0] < '0' || port[0] > '9' || *end != '\0' || number == 0 || number > HighestPort) {
      error = wanted;
      return false;
    }
    parsed.port = static_cast<uint16_t>(number);
  }
  if (parsed.host.empty() || HasWildcardOrControl(base) || base.find("//") != std::string::npos || base[0] == '/') {
    error = wanted;
    return false;
  }
  parsed.base = base;
  address = parsed;
  return true;
}

bool CheckStationName(const std::string& name, std::string& error) {
  if (name.empty() || name.find('/') != std::string::npos || HasWildcardOrControl(name)) {
    error = "--station wants a name for one level of a topic: no '/', '+', '#' or control character; got '" + name + "'";
    return false;
  }
  return true;
}

std::string MqttEventsTopic(const MqttAddress& address, const std::string& station) {
  return address.base + "/" + station + "/events";
}

std::string MqttStatusTopic(const MqttAddress& address, const std::string& station) {
  return address.base + "/" + station + "/status";
}

}  // namespace pc
