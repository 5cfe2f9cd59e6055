// The station's events on an MQTT broker: Debian's mosquitto of the test's own on a free
// port of 127.0.0.1, and a subscriber of the test's own, against the events file of the
// same run; the link's pieces (the address, the queue, the payload) on their own.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pc/events/mqtt/mqtt_address.h"
#include "pc/events/mqtt/mqtt_credentials.h"
#include "pc/events/mqtt/mqtt_leftovers.h"
#include "pc/events/mqtt/mqtt_payload.h"
#include "pc/events/mqtt/mqtt_queue.h"
#include "tests/support/await_ready.h"
#include "tests/support/child_process.h"
#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/shell.h"
#include "tests/support/veska_binary.h"

#if __has_include(<mosquitto.h>)
#include <mosquitto.h>
#define VESKA_TEST_MOSQUITTO 1
#endif

namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// ---- The link's pieces -------------------------------------------------------------------

TEST(MqttAddress, TakesHostPortAndBaseAndRefusesWhatIsNoBrokersAddress) {
  pc::MqttAddress a;
  std::string error;
  ASSERT_TRUE(pc::ParseMqttAddress("mqtt://127.0.0.1:1884/site/veska/", a, error)) << error;
  EXPECT_EQ(a.host, "127.0.0.1");
  EXPECT_EQ(a.port, 1884);
  EXPECT_FALSE(a.tls);
  EXPECT_EQ(a.base, "site/veska");
  EXPECT_EQ(pc::MqttEventsTopic(a, "north"), "site/veska/north/events");
  EXPECT_EQ(pc::MqttStatusTopic(a, "north"), "site/veska/north/status");
  ASSERT_TRUE(pc::ParseMqttAddress("mqtts://broker.example", a, error)) << error;
  EXPECT_EQ(a.port, pc::MqttTlsPort);
  EXPECT_TRUE(a.tls);
  EXPECT_EQ(a.base, "veska");
  ASSERT_TRUE(pc::ParseMqttAddress("mqtt://[::1]:1885", a, error)) << error;
  EXPECT_EQ(a.host, "::1");
  EXPECT_EQ(a.port, 1885);
  for (const char* wrong : {"tcp://host", "mqtt://", "mqtt://host:", "mqtt://host:0", "mqtt://host:70000",
                            "mqtt://host:x", "mqtt://host/a/+/b", "mqtt://host/#", "mqtt://[::1"}) {
    EXPECT_FALSE(pc::ParseMqttAddress(wrong, a, error)) << wrong;
    EXPECT_NE(error.find(wrong), std::string::npos) << error;
  }
  EXPECT_FALSE(pc::ParseMqttAddress("mqtt://user:secret@host", a, error));
  EXPECT_EQ(error.find("secret"), std::string::npos) << "a password is never echoed: " << error;
  for (const char* wrong : {"", "a/b", "a+", "#", "a\tb"}) EXPECT_FALSE(pc::CheckStationName(wrong, error)) << wrong;
  EXPECT_TRUE(pc::CheckStationName("north-1.example", error));
}

TEST(MqttPayload, IsTheEventsLineWithStationAndSeqAtItsEnd) {
  const std::string line = "{\"event\":\"rts\",\"time\":\"2024-03-04T09:07:02.968\",\"on\":true}\n";
  const std::string payload = pc::MqttPayload(line, "no\"rth", 42);
  EXPECT_EQ(payload, "{\"event\":\"rts\",\"time\":\"2024-03-04T09:07:02.968\",\"on\":true,\"station\":\"no\\\"rth\",\"seq\":42}");
  EXPECT_EQ(pc::MqttSeqOf(payload), 42u);
  EXPECT_EQ(pc::MqttSeqOf(pc::MqttDroppedNotice(3, 41, "north")), std::nullopt);
  EXPECT_EQ(pc::MqttSeqOf(line), std::nullopt);
}

TEST(MqttQueue, WhenFullDropsTheOldestWaitingCountsThemAndKeepsWhatIsHandedOver) {
  pc::MqttQueue queue(3, 1);
  queue.Push("a", 1);
  ASSERT_NE(queue.NextToHandOver(), nullptr);
  EXPECT_EQ(*queue.NextToHandOver(), "a");
  queue.HandedOver(7);
  EXPECT_EQ(queue.NextToHandOver(), nullptr) << "the window is full";
  for (uint64_t seq = 2; seq <= 5; ++seq) queue.Push(std::string(1, static_cast<char>('a' + seq - 1)), seq);
  EXPECT_EQ(queue.Payloads(), (std::vector<std::string>{"a", "d", "e"})) << "b and c dropped; a is with the library";
  uint64_t lastSeq = 0;
  EXPECT_EQ(queue.TakeDropped(lastSeq), 2u);
  EXPECT_EQ(lastSeq, 3u);
  EXPECT_EQ(queue.TakeDropped(lastSeq), 0u) << "told once";
  queue.PushFirst("notice");
  EXPECT_EQ(queue.Payloads(), (std::vector<std::string>{"a", "notice", "e"}));
  queue.Acknowledged(7);
  EXPECT_EQ(*queue.NextToHandOver(), "notice");
  queue.Acknowledged(99);  // no such message: nothing changes
  EXPECT_EQ(queue.size(), 2u);
}

TEST(MqttCredentials, ComeFromTheEnvironmentOrAFileOnlyItsOwnerMayRead) {
  ScratchDirectory dir("veska-mqtt-credentials");
  std::optional<pc::MqttCredentials> credentials;
  std::string error;
  const std::map<std::string, std::string> environment = {{pc::MqttUserVariable, "env-user"},
                                                          {pc::MqttPasswordVariable, "env-pass"}};
  auto from = [&environment](const char* name) -> const char* {
    auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  };
  ASSERT_TRUE(pc::ReadMqttCredentials("", from, credentials, error)) << error;
  ASSERT_TRUE(credentials);
  EXPECT_EQ(credentials->user, "env-user");
  EXPECT_EQ(credentials->password, "env-pass");
  ASSERT_TRUE(pc::ReadMqttCredentials("", [](const char*) -> const char* { return nullptr; }, credentials, error));
  EXPECT_FALSE(credentials) << "no user, no credentials";

  WriteHostFile("auth", "station\r\ns3cret word\r\n");
  ASSERT_EQ(chmod("auth", 0600), 0);
  ASSERT_TRUE(pc::ReadMqttCredentials("auth", from, credentials, error)) << error;
  EXPECT_EQ(credentials->user, "station") << "the file wins over the environment";
  EXPECT_EQ(credentials->password, "s3cret word");
  for (mode_t mode : {0640, 0604}) {
    ASSERT_EQ(chmod("auth", mode), 0);
    EXPECT_FALSE(pc::ReadMqttCredentials("auth", from, credentials, error)) << std::oct << mode;
    EXPECT_NE(error.find("can be read by its group or others"), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
  }
  EXPECT_FALSE(pc::ReadMqttCredentials("missing", from, credentials, error));
}

TEST(MqttLeftovers, KeepTheUnsentEventsAndTheLastSeqAcrossAStop) {
  ScratchDirectory dir("veska-mqtt-leftovers");
  pc::MqttLeftovers kept;
  std::string error;
  ASSERT_TRUE(pc::LoadMqttLeftovers("", kept, error)) << error;
  EXPECT_TRUE(kept.payloads.empty());
  EXPECT_EQ(kept.lastSeq, 0u);
  kept.payloads = {pc::MqttPayload("{\"event\":\"a\"}\n", "s", 8), pc::MqttPayload("{\"event\":\"b\"}\n", "s", 9)};
  kept.lastSeq = 9;
  ASSERT_TRUE(pc::SaveMqttLeftovers("", kept, error)) << error;
  pc::MqttLeftovers loaded;
  ASSERT_TRUE(pc::LoadMqttLeftovers("", loaded, error)) << error;
  EXPECT_EQ(loaded.payloads, kept.payloads);
  EXPECT_EQ(loaded.lastSeq, 9u);
  ASSERT_TRUE(pc::SaveMqttLeftovers("", pc::MqttLeftovers{{}, 12}, error)) << error;
  EXPECT_FALSE(std::filesystem::exists(pc::MqttUnsentFile)) << "nothing left, no file";
  ASSERT_TRUE(pc::LoadMqttLeftovers("", loaded, error)) << error;
  EXPECT_TRUE(loaded.payloads.empty());
  EXPECT_EQ(loaded.lastSeq, 12u);
}

// ---- The station and a broker ----------------------------------------------------------------

constexpr char Base[] = "veska";
const std::string SampleRate = "22050";

CommandRun RunVeska(const std::string& options) {
  return RunCommand(Veska + " --audio " + ShellQuoted(Samples + "calls.flac") + " --start-time " + StartTime + " " +
                    options + " '$3f8,4' > console.txt");
}

uint16_t FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(s);
    return 0;
  }
  close(s);
  return ntohs(address.sin_port);
}

bool Accepts(uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return connected;
}

std::string MqttUrl(uint16_t port) { return "mqtt://127.0.0.1:" + std::to_string(port) + "/" + Base; }

// The lines of the events file as MQTT carries them, numbered from `firstSeq`.
std::vector<std::string> AsPublished(const std::string& eventsFile, const std::string& station, uint64_t firstSeq) {
  std::vector<std::string> payloads;
  for (const std::string& line : TextLines(ReadHostFile(eventsFile)))
    payloads.push_back(pc::MqttPayload(line + "\n", station, firstSeq++));
  return payloads;
}

#ifdef VESKA_TEST_MOSQUITTO

std::string MosquittoProgram() {
  std::string program = ProgramOnPath("mosquitto");
  if (program.empty() && access("/usr/sbin/mosquitto", X_OK) == 0) program = "/usr/sbin/mosquitto";
  return program;
}

// Debian's broker with a configuration of its own in a scratch folder; stopped at the end.
class Broker {
 public:
  explicit Broker(const std::string& passwordFile = "") : port_(FreePort()) {
    const passwd* me = getpwuid(getuid());
    std::string config = "listener " + std::to_string(port_) + " 127.0.0.1\n"
                         "persistence true\n"
                         "persistence_location " + dir_.Path().string() + "/\n"
                         "user " + std::string(me ? me->pw_name : "root") + "\n";
    config += passwordFile.empty() ? "allow_anonymous true\n" : "allow_anonymous false\npassword_file " + passwordFile + "\n";
    WriteHostFile((dir_.Path() / "mosquitto.conf").string(), config);
  }
  ~Broker() { Stop(); }

  bool Start() {
    const std::string program = MosquittoProgram();
    if (program.empty() || port_ == 0) return false;
    process_ = std::make_unique<ChildProcess>(program, std::vector<std::string>{"-c", (dir_.Path() / "mosquitto.conf").string()},
                                              -1, -1, (dir_.Path() / "mosquitto.log").string());
    return AwaitReady([this] { return Accepts(port_) || process_->Ended(); }) && !process_->Ended();
  }
  // As a broker that goes away: its sessions kept, as its persistence keeps them.
  void Stop() {
    if (!process_) return;
    process_->Signal(SIGTERM);
    process_->Wait([] { std::this_thread::sleep_for(5ms); });
    process_.reset();
  }
  uint16_t port() const { return port_; }
  std::string Log() const { return ReadHostFile((dir_.Path() / "mosquitto.log").string()); }

 private:
  TemporaryDirectory dir_{"veska-mosquitto"};
  uint16_t port_;
  std::unique_ptr<ChildProcess> process_;
};

struct Message {
  std::string topic, payload;
};

// A subscriber to everything under the base, QoS 1, with a session that the broker keeps
// while it is away; the library's own thread reconnects it.
class Subscriber {
 public:
  explicit Subscriber(uint16_t port, const std::string& user = "", const std::string& password = "") {
    mosquitto_lib_init();
    mosq_ = mosquitto_new("veska-test-subscriber", false, this);
    if (!user.empty()) mosquitto_username_pw_set(mosq_, user.c_str(), password.c_str());
    mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
    mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void*, int rc) {
      if (rc == 0) mosquitto_subscribe(m, nullptr, (std::string(Base) + "/#").c_str(), 1);
    });
    mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*) {
      static_cast<Subscriber*>(self)->subscribed_ = true;
    });
    mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
      auto* me = static_cast<Subscriber*>(self);
      std::lock_guard lock(me->mutex_);
      me->messages_.push_back({m->topic, std::string(static_cast<const char*>(m->payload), m->payloadlen)});
    });
    mosquitto_connect_async(mosq_, "127.0.0.1", port, 60);
    mosquitto_loop_start(mosq_);
  }
  ~Subscriber() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, true);
    mosquitto_destroy(mosq_);
  }
  bool AwaitSubscribed() const { return AwaitReady([this] { return subscribed_.load(); }); }
  std::vector<Message> Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // The payloads on one topic, in the order they came.
  std::vector<std::string> On(const std::string& topic) {
    std::vector<std::string> payloads;
    for (const Message& m : Messages())
      if (m.topic == topic) payloads.push_back(m.payload);
    return payloads;
  }
  // The same without the repeats that QoS 1 allows: the first of each seq.
  std::vector<std::string> Distinct(const std::string& topic) {
    std::vector<std::string> payloads;
    std::vector<uint64_t> seen;
    for (const std::string& p : On(topic)) {
      const std::optional<uint64_t> seq = pc::MqttSeqOf(p);
      if (seq && std::find(seen.begin(), seen.end(), *seq) != seen.end()) continue;
      if (seq) seen.push_back(*seq);
      payloads.push_back(p);
    }
    return payloads;
  }

 private:
  mosquitto* mosq_ = nullptr;
  std::atomic<bool> subscribed_{false};
  std::mutex mutex_;
  std::vector<Message> messages_;
};

std::string EventsTopic(const std::string& station) { return std::string(Base) + "/" + station + "/events"; }
std::string StatusTopic(const std::string& station) { return std::string(Base) + "/" + station + "/status"; }

// The sample as a live receiver's stream: raw samples written into a pipe in parts, the
// pipe held open until the test closes it.
class LiveStation {
 public:
  LiveStation(const std::vector<std::string>& options, const std::function<void()>& beforeExec = {}) {
    EXPECT_EQ(Shell(Sox() + " " + ShellQuoted(Samples + "calls.flac") + " -t raw -e signed -b 16 -L -c 1 -r " + SampleRate +
                    " calls.raw"),
              0);
    audio_ = ReadHostFile("calls.raw");
    int audio[2];
    EXPECT_EQ(pipe(audio), 0);
    std::vector<std::string> words = {"--audio", "-", "--rate", SampleRate, "--start-time", StartTime};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back("$3f8,4");
    const int console = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    station_ = std::make_unique<ChildProcess>(Veska, words, audio[0], console, "errors.txt", beforeExec);
    close(audio[0]);
    close(console);
    feed_ = audio[1];
  }
  ~LiveStation() { End(); }
  // The sample's audio from `from` to `to` seconds (to its end when negative).
  bool Feed(double from, double to) {
    constexpr size_t BytesPerSecond = 22050 * 2;
    const size_t begin = std::min(audio_.size(), static_cast<size_t>(from * BytesPerSecond) & ~size_t{1});
    const size_t end = to < 0 ? audio_.size() : std::min(audio_.size(), static_cast<size_t>(to * BytesPerSecond) & ~size_t{1});
    return WriteAll(feed_, audio_.data() + begin, end - begin);
  }
  // Silence, as a quiet receiver gives it, so that the virtual time goes on.
  bool FeedSilence(double seconds) {
    const std::string quiet(static_cast<size_t>(seconds * 22050) * 2, '\0');
    return WriteAll(feed_, quiet.data(), quiet.size());
  }
  // Closes the stream: the station ends; its exit code.
  std::optional<int> End() {
    if (!station_) return std::nullopt;
    if (feed_ >= 0) close(feed_);
    feed_ = -1;
    std::optional<int> code = station_->Wait([] { std::this_thread::sleep_for(5ms); });
    station_.reset();
    return code;
  }
  ChildProcess& process() { return *station_; }

 private:
  std::string audio_;
  int feed_ = -1;
  std::unique_ptr<ChildProcess> station_;
};

size_t Lines(const std::string& path) { return std::filesystem::exists(path) ? TextLines(ReadHostFile(path)).size() : 0; }

class Mqtt : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    WriteHostFile("veska.cfg", ReadHostFile(Samples + "veska.cfg"));
    ASSERT_FALSE(MosquittoProgram().empty()) << "mosquitto is not installed (Debian package mosquitto)";
  }
  ScratchDirectory dir_{"veska-mqtt"};
};

TEST_F(Mqtt, TheSamplesCallsOfTwoStationsArriveAsInTheirEventsFilesInOrderWithTheirSeq) {
  Broker broker;
  ASSERT_TRUE(broker.Start()) << broker.Log();
  Subscriber subscriber(broker.port());
  ASSERT_TRUE(subscriber.AwaitSubscribed());
  // Each station in a folder of its own; north runs twice and counts on.
  for (const std::string station : {"north", "south", "north"}) {
    std::filesystem::create_directories(station);
    std::filesystem::current_path(station);
    WriteHostFile("veska.cfg", ReadHostFile(Samples + "veska.cfg"));
    std::filesystem::remove("veska.log");
    const CommandRun run = RunVeska("--events events.jsonl --mqtt " + MqttUrl(broker.port()) + " --station " + station);
    std::filesystem::current_path("..");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
  for (const std::string station : {"north", "south"}) {
    // north's file holds both its runs, numbered on.
    const std::vector<std::string> expected = AsPublished(station + "/events.jsonl", station, 1);
    ASSERT_EQ(expected.size(), station == "north" ? 12u : 6u) << "the sample's six calls, one held back";
    ASSERT_TRUE(AwaitReady([&] { return subscriber.On(EventsTopic(station)).size() >= expected.size(); }));
    EXPECT_EQ(subscriber.On(EventsTopic(station)), expected) << station;
    ASSERT_TRUE(AwaitReady([&] { return subscriber.On(StatusTopic(station)).size() >= 2; }));
    const std::vector<std::string> status = subscriber.On(StatusTopic(station));
    EXPECT_EQ(status.front(), "online");
    EXPECT_EQ(status.back(), "offline");
    EXPECT_FALSE(std::filesystem::exists(station + "/" + pc::MqttUnsentFile)) << "nothing left unsent";
  }
}

TEST_F(Mqtt, VerboseEventsGoToTheBrokerAsToTheFileAndTheFilesLinesStayAsTheyAre) {
  Broker broker;
  ASSERT_TRUE(broker.Start()) << broker.Log();
  Subscriber subscriber(broker.port());
  ASSERT_TRUE(subscriber.AwaitSubscribed());
  CommandRun run = RunVeska("--events plain.jsonl --events-verbose");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::filesystem::remove("veska.log");
  run = RunVeska("--events with.jsonl --events-verbose --mqtt " + MqttUrl(broker.port()) + " --station s");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(ReadHostFile("with.jsonl") == ReadHostFile("plain.jsonl")) << "the events file is byte for byte the same";
  const std::vector<std::string> expected = AsPublished("with.jsonl", "s", 1);
  ASSERT_GT(expected.size(), 20u);
  ASSERT_TRUE(AwaitReady([&] { return subscriber.On(EventsTopic("s")).size() >= expected.size(); }));
  EXPECT_EQ(subscriber.On(EventsTopic("s")), expected);
}

TEST_F(Mqtt, ABrokerStoppedMidRunAndStartedAgainGetsEveryEvent) {
  Broker broker;
  ASSERT_TRUE(broker.Start()) << broker.Log();
  Subscriber subscriber(broker.port());
  ASSERT_TRUE(subscriber.AwaitSubscribed());
  LiveStation station({"--events", "events.jsonl", "--mqtt", MqttUrl(broker.port()), "--station", "s"});
  // The first two calls end by 3 s; the other four come while the broker is away.
  ASSERT_TRUE(station.Feed(0, 4.0));
  ASSERT_TRUE(AwaitReady([&] { return subscriber.On(EventsTopic("s")).size() >= 2; }));
  broker.Stop();
  ASSERT_TRUE(station.Feed(4.0, -1));
  ASSERT_TRUE(station.FeedSilence(1.0));
  ASSERT_TRUE(AwaitReady([] { return Lines("events.jsonl") == 6; })) << ReadHostFile("errors.txt");
  ASSERT_TRUE(broker.Start()) << broker.Log();
  const std::vector<std::string> expected = AsPublished("events.jsonl", "s", 1);
  EXPECT_TRUE(AwaitReady([&] { return subscriber.Distinct(EventsTopic("s")).size() >= expected.size(); }));
  EXPECT_EQ(station.End(), 0) << ReadHostFile("errors.txt");
  EXPECT_EQ(subscriber.Distinct(EventsTopic("s")), expected);
  // The stream stalled while the alarm ran, which the station tells; nothing of the broker.
  EXPECT_EQ(ReadHostFile("errors.txt").find("MQTT"), std::string::npos) << ReadHostFile("errors.txt");
}

TEST_F(Mqtt, EventsTheBrokerHasNotTakenAtTheStopAreSentFirstAtTheNextStart) {
  Broker broker;  // not started: nothing listens on its port
  const std::string mqtt = "--mqtt " + MqttUrl(broker.port()) + " --station s";
  CommandRun run = RunVeska("--events first.jsonl " + mqtt);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> first = AsPublished("first.jsonl", "s", 1);
  ASSERT_TRUE(std::filesystem::exists(pc::MqttUnsentFile));
  EXPECT_EQ(TextLines(ReadHostFile(pc::MqttUnsentFile)), first);

  ASSERT_TRUE(broker.Start()) << broker.Log();
  Subscriber subscriber(broker.port());
  ASSERT_TRUE(subscriber.AwaitSubscribed());
  std::filesystem::remove("veska.log");
  run = RunVeska("--events second.jsonl " + mqtt);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> expected = first;
  for (const std::string& p : AsPublished("second.jsonl", "s", first.size() + 1)) expected.push_back(p);
  ASSERT_TRUE(AwaitReady([&] { return subscriber.On(EventsTopic("s")).size() >= expected.size(); }));
  EXPECT_EQ(subscriber.On(EventsTopic("s")), expected);
  EXPECT_FALSE(std::filesystem::exists(pc::MqttUnsentFile));
}

// A broker that takes the connection and never answers: a listening socket nobody serves.
TEST_F(Mqtt, ABrokerThatNeverAnswersHoldsUpNeitherTheLogNorTheReactions) {
  auto runLive = [](const std::vector<std::string>& options, const std::string& folder) {
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file("veska.cfg", folder + "/veska.cfg");
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    {
      std::vector<std::string> words = {"--events", "events.jsonl", "--trace", "trace.txt", "--events-verbose"};
      words.insert(words.end(), options.begin(), options.end());
      LiveStation station(words);
      EXPECT_TRUE(station.Feed(0, -1));
      EXPECT_TRUE(station.FeedSilence(1.0));
      // Every call logged and told while the stream is still open, the broker still silent.
      EXPECT_TRUE(AwaitReady([] { return Lines("veska.log") == 5 && Lines("events.jsonl") > 6; }));
      EXPECT_FALSE(station.process().Ended());
      EXPECT_EQ(station.End(), 0) << ReadHostFile("errors.txt");
    }
    std::filesystem::current_path(here);
  };
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(listen(silent, 8), 0);
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size), 0);
  runLive({}, "alone");
  runLive({"--mqtt", MqttUrl(ntohs(address.sin_port)), "--station", "s"}, "hanging");
  close(silent);
  for (const char* file : {"trace.txt", "veska.log", "events.jsonl", "console.txt"})
    EXPECT_TRUE(ReadHostFile(std::string("alone/") + file) == ReadHostFile(std::string("hanging/") + file)) << file;
  EXPECT_EQ(ReadHostFile("hanging/errors.txt"), "");
  // Nothing lost either: every event waits for the next start.
  EXPECT_EQ(TextLines(ReadHostFile(std::string("hanging/") + pc::MqttUnsentFile)), AsPublished("hanging/events.jsonl", "s", 1));
}

TEST_F(Mqtt, ABrokerThatRefusesTheCredentialsIsOneLineAndTheStationGoesOnOrWithRequiredStops) {
  ASSERT_EQ(Shell("mosquitto_passwd -b -c passwords station right > /dev/null 2>&1"), 0) << "mosquitto_passwd is needed";
  Broker broker((std::filesystem::current_path() / "passwords").string());
  ASSERT_TRUE(broker.Start()) << broker.Log();
  Subscriber subscriber(broker.port(), "station", "right");
  ASSERT_TRUE(subscriber.AwaitSubscribed());
  const std::vector<std::string> mqtt = {"--events", "events.jsonl", "--mqtt", MqttUrl(broker.port()), "--station", "s"};
  auto wrongPassword = [] {
    setenv(pc::MqttUserVariable, "station", 1);
    setenv(pc::MqttPasswordVariable, "wrong", 1);
  };
  {
    LiveStation station(mqtt, wrongPassword);
    ASSERT_TRUE(station.Feed(0, -1));
    ASSERT_TRUE(station.FeedSilence(1.0));
    EXPECT_TRUE(AwaitReady([] { return Lines("events.jsonl") == 6; }));
    EXPECT_EQ(station.End(), 0);
  }
  const std::string errors = ReadHostFile("errors.txt");
  EXPECT_EQ(TextLines(errors).size(), 1u) << errors;
  EXPECT_NE(errors.find("refused the user name and password"), std::string::npos) << errors;
  EXPECT_NE(errors.find("the station goes on without it"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("wrong"), std::string::npos) << "the password is never told: " << errors;
  EXPECT_EQ(Lines("veska.log"), 5u);
  EXPECT_TRUE(subscriber.On(EventsTopic("s")).empty());

  std::vector<std::string> required = mqtt;
  required.push_back("--mqtt-required");
  LiveStation station(required, wrongPassword);
  std::atomic<bool> feeding{true};
  std::thread quietReceiver([&] {  // the virtual time goes on, as a live receiver's does
    while (feeding && station.FeedSilence(0.05)) std::this_thread::sleep_for(50ms);
  });
  EXPECT_TRUE(AwaitReady([&] { return station.process().Ended(); }));
  feeding = false;
  quietReceiver.join();
  EXPECT_EQ(station.End(), 2);
  const std::string stop = ReadHostFile("errors.txt");
  EXPECT_EQ(TextLines(stop).size(), 1u) << stop;
  EXPECT_NE(stop.find("--mqtt-required stops the station"), std::string::npos) << stop;
}

TEST_F(Mqtt, TheRightCredentialsFromAnOwnersFileAreTaken) {
  ASSERT_EQ(Shell("mosquitto_passwd -b -c passwords station right > /dev/null 2>&1"), 0) << "mosquitto_passwd is needed";
  Broker broker((std::filesystem::current_path() / "passwords").string());
  ASSERT_TRUE(broker.Start()) << broker.Log();
  Subscriber subscriber(broker.port(), "station", "right");
  ASSERT_TRUE(subscriber.AwaitSubscribed());
  WriteHostFile("auth", "station\nright\n");
  ASSERT_EQ(chmod("auth", 0600), 0);
  const CommandRun run =
      RunVeska("--events events.jsonl --mqtt " + MqttUrl(broker.port()) + " --station s --mqtt-auth auth --mqtt-required");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> expected = AsPublished("events.jsonl", "s", 1);
  ASSERT_TRUE(AwaitReady([&] { return subscriber.On(EventsTopic("s")).size() >= expected.size(); }));
  EXPECT_EQ(subscriber.On(EventsTopic("s")), expected);
}

#endif  // VESKA_TEST_MOSQUITTO

TEST(MqttOptions, AnAuthFileOthersCanReadAndWrongOptionsStopTheStationBeforeItStarts) {
  ScratchDirectory dir("veska-mqtt-options");
  WriteHostFile("veska.cfg", ReadHostFile(Samples + "veska.cfg"));
  WriteHostFile("auth", "station\nright\n");
  ASSERT_EQ(chmod("auth", 0644), 0);
  CommandRun run = RunVeska("--mqtt mqtt://127.0.0.1:1/veska --mqtt-auth auth");
  EXPECT_EQ(run.exitCode, 2);
#ifdef VESKA_TEST_MOSQUITTO
  EXPECT_EQ(run.err, "veska: --mqtt-auth auth can be read by its group or others; refused (chmod 600 it)\n");
#else
  EXPECT_NE(run.err.find("built without MQTT"), std::string::npos) << run.err;
#endif
  EXPECT_FALSE(std::filesystem::exists("veska.log")) << "the station never started";
  const std::pair<std::string, std::string> wrong[] = {
      {"--mqtt http://host", "--mqtt wants mqtt://HOST[:PORT][/BASE]"},
      {"--mqtt-auth auth", "--mqtt-auth needs --mqtt URL"},
      {"--mqtt-required", "--mqtt-required needs --mqtt URL"},
      {"--mqtt mqtt://host --station a/b", "--station wants a name for one level of a topic"},
  };
  for (const auto& [options, error] : wrong) {
    run = RunVeska(options);
    EXPECT_EQ(run.exitCode, 2) << options;
    EXPECT_EQ(run.err.rfind("veska: " + error, 0), 0u) << run.err;
  }
}

}  // namespace
