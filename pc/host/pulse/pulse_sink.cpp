// Samples played through the simple API's blocking writes, by the host's live playback.
#include "pc/host/pulse/pulse_sink.h"

#include <pulse/simple.h>

#include <vector>

#include "pc/host/live_playback.h"
#include "pc/host/pulse/pulse_stream.h"

namespace pc {
namespace {
// The samples come one timer tick (55 ms) at a time; this much in the server's buffer
// keeps the stream playing between two ticks, and is how far the sound lags.
constexpr uint32_t PlaybackBufferMs = 200;
constexpr uint32_t MsPerSecond = 1000;
constexpr pa_usec_t UnknownLatency = static_cast<pa_usec_t>(-1);
constexpr const char StallingPart[] = "the sound server";

class PulsePlayback final : public PlaybackDevice {
 public:
  PulsePlayback(std::string address, std::string playing, pa_simple* stream)
      : address_(std::move(address)), playing_(std::move(playing)), stream_(stream) {}
  ~PulsePlayback() override { pa_simple_free(stream_); }

  bool Play(const int16_t* samples, size_t count, std::string& error) override {
    int paError = 0;
    if (pa_simple_write(stream_, samples, count * sizeof(int16_t), &paError) >= 0) return true;
    error = PulseFailure(address_, playing_.c_str(), paError);
    return false;
  }
  bool Lag(uint64_t& microseconds) override {
    int paError = 0;
    const pa_usec_t latency = pa_simple_get_latency(stream_, &paError);
    if (latency == UnknownLatency) return false;
    microseconds = latency;
    return true;
  }
  bool Drain(std::string& error) override {
    int paError = 0;
    if (pa_simple_drain(stream_, &paError) >= 0) return true;
    error = PulseFailure(address_, playing_.c_str(), paError);
    return false;
  }

 private:
  std::string address_, playing_;
  pa_simple* stream_;
};
}  // namespace

std::unique_ptr<SampleSink> OpenPulseSink(const std::string& address, uint32_t sampleRate, const char* streamName,
                                          std::string& error) {
  pa_simple* stream = OpenPulseStream(address, PulseDirection::Playback, sampleRate, streamName, PlaybackBufferMs, error);
  if (!stream) return nullptr;
  auto device = std::make_unique<PulsePlayback>(address, Playing(streamName), stream);
  // Playback starts with a margin of silence, so the first tick's samples find the stream
  // already running. It is written before the machine runs: a server can take a while to
  // start a stream, and that wait must not become lag.
  std::vector<int16_t> silence(uint64_t{sampleRate} * PlaybackBufferMs / 2 / MsPerSecond);
  if (!device->Play(silence.data(), silence.size(), error)) return nullptr;
  return StartLivePlayback({address, Playing(streamName), StallingPart}, std::move(device), sampleRate);
}

}  // namespace pc
