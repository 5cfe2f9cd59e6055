// Whether publishing to an MQTT broker delays a call's log line: two stations hear the same
// calls at the same moments in one run, one alone and one publishing every event to a
// broker (Debian's mosquitto, started on a free port of 127.0.0.1 for the run). Each call's
// latency is the wall time from the last sample of its last tone, as written into the
// station's live stream, to its log line on the station's console. Prints both stations'
// latencies and their difference.
//
//   mqtt_latency_bench [--calls N] [--veska PATH]     (20 calls; veska beside this program)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/tone_tables.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double Pi = 3.14159265358979323846;
constexpr uint32_t Rate = 22050;
constexpr double ToneSeconds = 0.070;        // ZVEI-1
constexpr double GapSeconds = 3.0;           // beyond the repeat lock of 2 s
constexpr double LeadSeconds = 1.0;          // quiet before the first call
constexpr double ChunkSeconds = 0.010;       // what the receiver's stream brings at a time
constexpr float ToneAmplitude = 0.5f;
constexpr char CallDigits[] = "12345";
// Read counts a console line only when it starts so, hence the digits must match CallDigits and
// the calls' name must not be part of the prefix.
constexpr char LogLinePrefix[] = "12345 - ";

std::vector<int16_t> Call() {
  std::vector<int16_t> samples;
  // 0.070 s at 22050 Hz is 1543.5 samples, cut to 1543, so the five tones make 7715 samples. Each
  // tone starts again at phase zero.
  const size_t perTone = static_cast<size_t>(ToneSeconds * Rate);
  for (const char* c = CallDigits; *c; ++c) {
    const double hz = ToneFrequencyHz[ToneIndexOfChar(static_cast<uint8_t>(*c))];
    for (size_t i = 0; i < perTone; ++i)
      samples.push_back(static_cast<int16_t>(std::lround(32767.0 * ToneAmplitude * std::sin(2 * Pi * hz * i / Rate))));
  }
  return samples;
}

// Binding to port 0 lets the kernel choose a port, which getsockname then reads back. The socket
// is closed so that the broker can bind the port itself.
uint16_t FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), size);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
  close(s);
  return ntohs(a.sin_port);
}

bool Accepts(uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// Runs words[0] without a PATH search, so it must be a path, and an absolute one when `dir` is
// given, since the child changes directory first. A negative `in` leaves standard input as it is,
// a negative `out` discards the output; standard error is discarded either way. The parent gets
// fork's result, while a child that cannot start ends with 127.
pid_t Spawn(const std::vector<std::string>& words, int in, int out, const std::string& dir) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
  if (in >= 0) dup2(in, STDIN_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(out >= 0 ? out : null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  // Drops the inherited pipe ends. A station still holding a write end of its own or the other's
  // audio pipe would keep that stream from ending when main closes the feed.
  for (int fd = STDERR_FILENO + 1; fd < 256; ++fd) close(fd);
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// One station: its live stream, and when each log line came on its console.
struct Station {
  std::string name;
  int feed = -1;
  int console = -1;
  pid_t pid = -1;
  std::mutex mutex;
  // Guarded by `mutex` while the reader runs; main reads it without the lock, after the join.
  std::vector<Clock::time_point> lines;
  std::thread reader;

  // Runs on the reader thread until the console pipe ends, which happens once the station has
  // exited.
  void Read() {
    std::string pending;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(console, buffer, sizeof buffer);
      if (n <= 0) return;
      // Taken before any parsing and shared by all lines this read completes. A line arriving in
      // two pieces gets the time of the piece that brings its newline.
      const Clock::time_point now = Clock::now();
      pending.append(buffer, static_cast<size_t>(n));
      // Text after the last newline stays in `pending` for the next read. The erase sits in the
      // loop header so that `continue` also removes a line that does not match.
      for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        if (pending.compare(0, std::strlen(LogLinePrefix), LogLinePrefix) != 0) continue;
        std::lock_guard lock(mutex);
        lines.push_back(now);
      }
    }
  }
};

// The reader thread keeps a reference to `s`, so the Station must stay in place until the thread
// is joined.
void Start(Station& s, const std::string& veska, const std::string& dir, const std::vector<std::string>& extra) {
  int audio[2], console[2];
  if (pipe(audio) != 0 || pipe(console) != 0) std::exit(1);
  std::vector<std::string> words = {veska, "--audio", "-", "--rate", std::to_string(Rate), "--console", "utf-8"};
  words.insert(words.end(), extra.begin(), extra.end());
  words.push_back("$3f8,4");
  s.pid = Spawn(words, audio[0], console[1], dir);
  close(audio[0]);
  // With the parent's copy of the write end open, Read would never see the end of the console, and
  // the join in main would hang.
  close(console[1]);
  s.feed = audio[1];
  s.console = console[0];
  s.reader = std::thread([&s] { s.Read(); });
}

// A pipe may take only part of the data, even half a sample, so progress is counted in bytes. On
// an error the rest of the samples is dropped.
void Write(int fd, const int16_t* samples, size_t count) {
  const char* bytes = reinterpret_cast<const char*>(samples);
  size_t size = count * sizeof(int16_t);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

struct Figures {
  double median, mean, max;
};

// Needs at least one value. Takes a copy because it sorts; for an even count the median is the
// upper of the two middle values, so of 20 it is ms[10], the 11th smallest.
Figures Summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms) sum += v;
  return {ms[ms.size() / 2], sum / ms.size(), ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
  // A station that exits early then makes write fail, which ends Write, instead of killing the
  // bench by signal.
  signal(SIGPIPE, SIG_IGN);
  int calls = 20;
  std::string veska = (std::filesystem::absolute(argv[0]).parent_path() / "veska").string();
  // Options are read in pairs, and a last word without a value is ignored. At least one call is
  // made, so Summarise has something to work on.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--calls") == 0) calls = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--veska") == 0) veska = std::filesystem::absolute(argv[i + 1]).string();
  }
  std::string mosquitto = "/usr/sbin/mosquitto";
  if (access(mosquitto.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "mqtt_latency_bench: mosquitto is not installed (Debian package mosquitto)\n");
    return 1;
  }
  char scratch[] = "/tmp/veska-mqtt-bench-XXXXXX";
  if (!mkdtemp(scratch)) return 1;
  const std::filesystem::path dir = scratch;
  const uint16_t port = FreePort();
  const passwd* me = getpwuid(getuid());
  // Started as root, mosquitto changes to the named user; the current one can read the scratch
  // directory, which mkdtemp opens to its owner alone. The temporary stream closes at the end of
  // the statement, so the file is complete before the broker starts.
  std::ofstream(dir / "mosquitto.conf") << "listener " << port << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                                        << "user " << (me ? me->pw_name : "root") << "\n";
  const pid_t broker = Spawn({mosquitto, "-c", (dir / "mosquitto.conf").string()}, -1, -1, "");
  const auto giveUp = Clock::now() + std::chrono::seconds(10);
  while (!Accepts(port) && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  Station alone, publishing;
  alone.name = "without MQTT";
  publishing.name = "with MQTT";
  for (const char* folder : {"alone", "publishing"}) {
    std::filesystem::create_directory(dir / folder);
    std::ofstream(dir / folder / "veska.cfg") << CallDigits << " Bench call\r\n";
  }
  Start(alone, veska, (dir / "alone").string(), {});
  Start(publishing, veska, (dir / "publishing").string(),
        {"--events-verbose", "--mqtt", "mqtt://127.0.0.1:" + std::to_string(port) + "/veska", "--station", "bench"});

  // The receiver's stream in real time, the same chunk to both stations at once.
  const std::vector<int16_t> call = Call();
  // 220.5 samples cut to 220, so a chunk really lasts about 9.98 ms.
  const size_t chunk = static_cast<size_t>(ChunkSeconds * Rate);
  const std::vector<int16_t> quiet(chunk, 0);
  std::vector<Clock::time_point> lastTones;
  const Clock::time_point start = Clock::now();
  size_t written = 0;
  // The due time comes from the total samples written, not from the previous chunk, so late
  // wake-ups do not add up: chunk 100 is due 22000 / 22050 = 0.998 s after the start. When behind,
  // sleep_until returns at once and the stream catches up.
  auto send = [&](const int16_t* samples, size_t count) {
    const auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                 static_cast<double>(written) / Rate));
    std::this_thread::sleep_until(due);
    Write(alone.feed, samples, count);
    Write(publishing.feed, samples, count);
    written += count;
  };
  auto sendQuiet = [&](double seconds) {
    for (size_t n = static_cast<size_t>(seconds * Rate); n > 0; n -= std::min(n, chunk)) send(quiet.data(), std::min(n, chunk));
  };
  sendQuiet(LeadSeconds);
  for (int i = 0; i < calls; ++i) {
    // 7715 samples go out as 35 full chunks and a last one of 15.
    for (size_t at = 0; at < call.size(); at += chunk) send(call.data() + at, std::min(chunk, call.size() - at));
    // One time serves both stations, taken when both have been given the last samples.
    lastTones.push_back(Clock::now());
    sendQuiet(GapSeconds);
  }
  // Closing the feeds ends the stations' input, which the waits below rely on. The readers keep
  // emptying the consoles meanwhile.
  close(alone.feed);
  close(publishing.feed);
  for (Station* s : {&alone, &publishing}) {
    waitpid(s->pid, nullptr, 0);
    s->reader.join();
  }
  // Only after both stations have exited, so the broker is there for the publishing station's last
  // events.
  kill(broker, SIGTERM);
  waitpid(broker, nullptr, 0);
  // The publishing station leaves what the broker did not take; it must have taken all.
  const bool allTaken = !std::filesystem::exists(dir / "publishing" / "mqtt-unsent.jsonl") &&
                        std::filesystem::exists(dir / "publishing" / "mqtt-seq");
  // The checks above look into this directory, so it goes only after them.
  std::filesystem::remove_all(dir);
  if (!allTaken) {
    std::fprintf(stderr, "mqtt_latency_bench: the broker did not take every event\n");
    return 1;
  }

  std::printf("%d calls of %s, %.0f ms tones, %.0f s apart, at %u Hz through a live stream in %.0f ms chunks\n",
              calls, CallDigits, ToneSeconds * 1000, GapSeconds, Rate, ChunkSeconds * 1000);
  std::printf("latency from the last tone's end to the log line (ms):\n");
  std::printf("%-14s %8s %8s %8s\n", "station", "median", "mean", "max");
  std::vector<double> medians;
  for (Station* s : {&alone, &publishing}) {
    // Line i is paired with call i, so one lost or extra line would shift the pairs after it;
    // unequal counts end the bench without a difference.
    if (s->lines.size() != lastTones.size()) {
      std::fprintf(stderr, "mqtt_latency_bench: %s logged %zu of %d calls\n", s->name.c_str(), s->lines.size(), calls);
      return 1;
    }
    std::vector<double> ms;
    for (size_t i = 0; i < lastTones.size(); ++i)
      ms.push_back(std::chrono::duration<double, std::milli>(s->lines[i] - lastTones[i]).count());
    const Figures f = Summarise(ms);
    medians.push_back(f.median);
    std::printf("%-14s %8.2f %8.2f %8.2f\n", s->name.c_str(), f.median, f.mean, f.max);
  }
  // The loop puts the lone station first, so a positive figure means the publishing one logged
  // later.
  std::printf("MQTT adds %+.2f ms to the median\n", medians[1] - medians[0]);
  return 0;
}
