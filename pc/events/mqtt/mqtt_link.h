#pragma once
// The station's events published to an MQTT broker: each line the events file gets goes,
// with the station's name and a sequence number added, to BASE/STATION/events (QoS 1); a
// retained BASE/STATION/status says "online", and "offline" at the stop or by the
// broker's last will when the station vanishes.
//
// The station never waits for the broker: Send only queues the event under a lock; the
// client library's network loop runs in a thread of its own, and another thread hands it
// the queued events. Events wait in a bounded queue while the broker is away; whatever it
// has not acknowledged at the stop is kept in the station's folder and sent first at the
// next start.
#include <memory>
#include <string>
#include <string_view>

#include "pc/events/event_transport.h"

namespace pc {

struct MqttSettings {
  std::string url;        // mqtt://HOST[:PORT][/BASE] or mqtts://...
  std::string station;    // the topics' station level and every event's "station"
  std::string authPath;   // the user name and password; "" the environment's, if any
  std::string caPath;     // the CA certificates for TLS; "" the system's
  std::string folder;     // where the unsent events and the sequence number are kept; "" the current one
};

// The queue's bounds: the events kept while the broker is away, and those handed to the
// client library at a time.
constexpr size_t MqttQueueCapacity = 10000;
constexpr size_t MqttWindow = 64;

class MqttLink final : public EventTransport {
 public:
  MqttLink();
  ~MqttLink();
  MqttLink(const MqttLink&) = delete;
  MqttLink& operator=(const MqttLink&) = delete;

  // Reads the credentials and what the last run left, and starts connecting; it does not
  // wait for the broker. False with `error` set (one line).
  bool Open(const MqttSettings& settings, std::string& error);
  void Send(std::string_view line) override;
  // A line for standard error that the link has to tell, once (the broker refused the
  // credentials); false when there is none.
  bool TakeNotice(std::string& line);
  // Whether the broker refused the credentials: the link has given up on it.
  bool refused() const;
  // Waits a little (MqttEndWait) for a broker that is connected to take what is queued,
  // says "offline", stops the threads and keeps what is left in the station's folder.
  // False with `error` set when that could not be written.
  bool Close(std::string& error);

  struct Client;

 private:
  std::unique_ptr<Client> client_;
};

}  // namespace pc
