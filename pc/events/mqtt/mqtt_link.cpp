#include "pc/events/mqtt/mqtt_link.h"

#include <mqtt_protocol.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "pc/events/mqtt/mosquitto_library.h"
#include "pc/events/mqtt/mqtt_address.h"
#include "pc/events/mqtt/mqtt_credentials.h"
#include "pc/events/mqtt/mqtt_leftovers.h"
#include "pc/events/mqtt/mqtt_payload.h"
#include "pc/events/mqtt/mqtt_queue.h"

namespace pc {
namespace {
constexpr int AtLeastOnce = 1;  // QoS 1
constexpr bool Retained = true;
constexpr char Online[] = "online";
constexpr char Offline[] = "offline";
constexpr int KeepaliveSeconds = 15;  // how soon the broker tells the last will of a station that vanished
constexpr unsigned FirstReconnectSeconds = 1;
constexpr unsigned LongestReconnectSeconds = 30;
constexpr auto EndWait = std::chrono::seconds(2);         // for the broker to take the last events
constexpr auto DisconnectWait = std::chrono::seconds(1);  // for "offline" and the goodbye to go out
constexpr char ClientIdPrefix[] = "veska-";

// The network loop's thread may be cancelled at the stop; never inside a callback, which
// holds the link's lock.
class NoCancellation {
 public:
  NoCancellation() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old_); }
  ~NoCancellation() { pthread_setcancelstate(old_, nullptr); }

 private:
  int old_ = 0;
};
}  // namespace

struct MqttLink::Client {
  MqttSettings settings;
  MqttAddress address;
  std::string eventsTopic, statusTopic;
  const MosquittoLibrary* lib = nullptr;
  mosquitto* mosq = nullptr;
  bool loopRunning = false;
  std::chrono::steady_clock::time_point openedAt;

  std::mutex mutex;
  std::condition_variable changed;
  MqttQueue queue{MqttQueueCapacity, MqttWindow};
  uint64_t lastSeq = 0;
  bool connected = false;
  bool sayOnline = false;     // connected again: "online", then the count of any dropped
  int offlineId = 0;          // "offline" at the stop, until the broker has it
  bool offlineTaken = false;
  bool disconnected = false;  // the goodbye went out
  bool stopping = false;
  bool refused = false;
  std::string notice;
  std::thread sender;

  std::string BrokerName() const { return address.host + ":" + std::to_string(address.port); }

  void Connected(int code) {
    NoCancellation guard;
    std::lock_guard lock(mutex);
    if (code == CONNACK_ACCEPTED) {
      connected = true;
      sayOnline = true;
    } else if (code == CONNACK_REFUSED_BAD_USERNAME_PASSWORD || code == CONNACK_REFUSED_NOT_AUTHORIZED) {
      refused = true;
      notice = "the MQTT broker " + BrokerName() + " refused the user name and password (" +
               lib->connack_string(code) + ")";
      lib->disconnect(mosq);  // no retry with credentials it refuses
    }
    changed.notify_all();
  }

  void Disconnected() {
    NoCancellation guard;
    std::lock_guard lock(mutex);
    connected = false;
    disconnected = true;
    changed.notify_all();
  }

  void Published(int messageId) {
    NoCancellation guard;
    std::lock_guard lock(mutex);
    queue.Acknowledged(messageId);
    if (offlineId != 0 && messageId == offlineId) offlineTaken = true;
    changed.notify_all();
  }

  // The client library's errors (TLS above all) end its loop unsaid: the first is told.
  void Logged(int level, const char* text) {
    if (level != MOSQ_LOG_ERR) return;
    NoCancellation guard;
    std::lock_guard lock(mutex);
    if (notice.empty()) notice = "MQTT broker " + BrokerName() + ": " + text;
  }

  // Hands the queued events to the client library while the broker is connected, at most
  // a window of them unacknowledged.
  void HandOver() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return stopping || (connected && (sayOnline || queue.NextToHandOver())); });
      if (stopping) return;
      if (sayOnline) {
        sayOnline = false;
        lib->publish(mosq, nullptr, statusTopic.c_str(), sizeof Online - 1, Online, AtLeastOnce, Retained);
        uint64_t lastDropped = 0;
        if (const uint64_t count = queue.TakeDropped(lastDropped))
          queue.PushFirst(MqttDroppedNotice(count, lastDropped, settings.station));
        continue;
      }
      // Under the lock, so that the acknowledgement finds the event's id.
      const std::string& payload = *queue.NextToHandOver();
      int messageId = 0;
      const int rc = lib->publish(mosq, &messageId, eventsTopic.c_str(), static_cast<int>(payload.size()),
                                  payload.data(), AtLeastOnce, !Retained);
      // Without a connection the library keeps the message and sends it once connected.
      if (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN) queue.HandedOver(messageId);
      else queue.DropNext();
    }
  }
};

MqttLink::MqttLink() : client_(std::make_unique<Client>()) {}

MqttLink::~MqttLink() {
  std::string ignored;
  Close(ignored);
}

bool MqttLink::Open(const MqttSettings& settings, std::string& error) {
  Client& c = *client_;
  c.settings = settings;
  if (!ParseMqttAddress(settings.url, c.address, error) || !CheckStationName(settings.station, error)) return false;
  std::optional<MqttCredentials> credentials;
  if (!ReadMqttCredentials(settings.authPath, [](const char* name) { return std::getenv(name); }, credentials, error))
    return false;
  MqttLeftovers leftovers;
  if (!LoadMqttLeftovers(settings.folder, leftovers, error)) {
    error = "MQTT: " + error;
    return false;
  }
  for (std::string& payload : leftovers.payloads) {
    const uint64_t seq = MqttSeqOf(payload).value_or(0);
    c.queue.Push(std::move(payload), seq);
  }
  c.lastSeq = leftovers.lastSeq;
  c.eventsTopic = MqttEventsTopic(c.address, settings.station);
  c.statusTopic = MqttStatusTopic(c.address, settings.station);

  c.lib = OpenMosquitto(error);
  if (!c.lib) {
    error = "--mqtt " + settings.url + ": " + error;
    return false;
  }
  const std::string clientId = ClientIdPrefix + settings.station;
  c.mosq = c.lib->new_(clientId.c_str(), true, &c);
  if (c.mosq == nullptr) {
    error = "MQTT: no client could be made";
    return false;
  }
  c.lib->int_option(c.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  c.lib->int_option(c.mosq, MOSQ_OPT_TCP_NODELAY, 1);
  c.lib->will_set(c.mosq, c.statusTopic.c_str(), sizeof Offline - 1, Offline, AtLeastOnce, Retained);
  if (credentials &&
      c.lib->username_pw_set(c.mosq, credentials->user.c_str(), credentials->password.c_str()) != MOSQ_ERR_SUCCESS) {
    error = "MQTT: the user name or password is not UTF-8 or too long";
    return false;
  }
  if (c.address.tls) {
    const int rc = settings.caPath.empty()
                       ? c.lib->int_option(c.mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                       : c.lib->tls_set(c.mosq, settings.caPath.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
      error = "--mqtt-ca " + settings.caPath + ": " + c.lib->strerror(rc);
      return false;
    }
  }
  c.lib->reconnect_delay_set(c.mosq, FirstReconnectSeconds, LongestReconnectSeconds, true);
  c.lib->connect_callback_set(c.mosq, [](mosquitto*, void* self, int code) { static_cast<Client*>(self)->Connected(code); });
  c.lib->disconnect_callback_set(c.mosq, [](mosquitto*, void* self, int) { static_cast<Client*>(self)->Disconnected(); });
  c.lib->publish_callback_set(c.mosq, [](mosquitto*, void* self, int id) { static_cast<Client*>(self)->Published(id); });
  c.lib->log_callback_set(c.mosq, [](mosquitto*, void* self, int level, const char* text) {
    static_cast<Client*>(self)->Logged(level, text);
  });
  // A broker that is not there yet is no error: the loop connects when it comes.
  const int rc = c.lib->connect_async(c.mosq, c.address.host.c_str(), c.address.port, KeepaliveSeconds);
  if (rc == MOSQ_ERR_INVAL) {
    error = "--mqtt " + settings.url + ": " + c.lib->strerror(rc);
    return false;
  }
  if (c.lib->loop_start(c.mosq) != MOSQ_ERR_SUCCESS) {
    error = "MQTT: the network loop could not start";
    return false;
  }
  c.loopRunning = true;
  c.openedAt = std::chrono::steady_clock::now();
  c.sender = std::thread([&c] { c.HandOver(); });
  return true;
}

void MqttLink::Send(std::string_view line) {
  Client& c = *client_;
  std::lock_guard lock(c.mutex);
  if (c.mosq == nullptr) return;
  const uint64_t seq = ++c.lastSeq;
  c.queue.Push(MqttPayload(line, c.settings.station, seq), seq);
  c.changed.notify_all();
}

bool MqttLink::TakeNotice(std::string& line) {
  Client& c = *client_;
  std::lock_guard lock(c.mutex);
  if (c.notice.empty()) return false;
  line = std::move(c.notice);
  c.notice.clear();
  c.notice.shrink_to_fit();
  return true;
}

bool MqttLink::refused() const {
  Client& c = *client_;
  std::lock_guard lock(c.mutex);
  return c.refused;
}

bool MqttLink::Close(std::string& error) {
  Client& c = *client_;
  if (c.mosq == nullptr) return true;
  bool wasConnected = false;
  {
    // A broker not reached yet is waited for only while the run is young: a short run on a
    // sound file still gets its events out; a broker that hangs holds up no long run's end.
    std::unique_lock lock(c.mutex);
    auto endBy = std::chrono::steady_clock::now() + EndWait;
    if (!c.connected) endBy = std::min(endBy, c.openedAt + EndWait);
    c.changed.wait_until(lock, endBy, [&c] { return c.refused || (c.connected && c.queue.empty()); });
    c.stopping = true;
    c.changed.notify_all();
  }
  if (c.sender.joinable()) c.sender.join();
  {
    // "offline" first, and the goodbye once the broker has it, or it would tell the will.
    std::unique_lock lock(c.mutex);
    wasConnected = c.connected;
    if (wasConnected &&
        c.lib->publish(c.mosq, &c.offlineId, c.statusTopic.c_str(), sizeof Offline - 1, Offline, AtLeastOnce,
                       Retained) == MOSQ_ERR_SUCCESS)
      c.changed.wait_for(lock, DisconnectWait, [&c] { return c.offlineTaken || !c.connected; });
  }
  c.lib->disconnect(c.mosq);
  if (c.loopRunning) {
    if (wasConnected) {
      std::unique_lock lock(c.mutex);
      c.changed.wait_for(lock, DisconnectWait, [&c] { return c.disconnected; });
    }
    // A broker that hangs keeps the loop in its wait: it is ended where it is.
    c.lib->loop_stop(c.mosq, true);
    c.loopRunning = false;
  }
  MqttLeftovers leftovers;
  {
    std::lock_guard lock(c.mutex);
    leftovers.payloads = c.queue.Payloads();
    leftovers.lastSeq = c.lastSeq;
  }
  c.lib->destroy(c.mosq);
  c.mosq = nullptr;
  if (!SaveMqttLeftovers(c.settings.folder, leftovers, error)) {
    error = "MQTT: " + error;
    return false;
  }
  return true;
}

}  // namespace pc
