#include "pc/pulse/pulse_sink.h"

#include <pulse/simple.h>

#include <vector>

#include "pc/pulse/pulse_stream.h"

namespace pc {
namespace {
// The samples come one timer tick (55 ms) at a time; this much in the server's buffer
// keeps the stream playing between two ticks, and is how far the sound lags.
constexpr uint32_t PlaybackBufferMs = 200;
constexpr uint32_t MsPerSecond = 1000;

class PulseSink : public SampleSink {
 public:
  PulseSink(const std::string& address, const char* streamName, pa_simple* stream)
      : address_(address), playing_(std::string("playing the ") + streamName), stream_(stream) {}
  ~PulseSink() override {
    if (stream_) pa_simple_free(stream_);
  }

  bool Write(const int16_t* samples, size_t count, std::string& error) override {
    int paError = 0;
    if (pa_simple_write(stream_, samples, count * sizeof(int16_t), &paError) < 0) {
      error = PulseFailure(address_, playing_.c_str(), paError);
      return false;
    }
    return true;
  }

  // What was written is played to its end before the stream goes.
  bool Close(std::string& error) override {
    int paError = 0;
    const bool drained = pa_simple_drain(stream_, &paError) >= 0;
    pa_simple_free(stream_);
    stream_ = nullptr;
    if (drained) return true;
    error = PulseFailure(address_, playing_.c_str(), paError);
    return false;
  }

  bool Live() const override { return true; }

  uint64_t PlayDelayMicroseconds() override {
    int paError = 0;
    const pa_usec_t latency = pa_simple_get_latency(stream_, &paError);
    return latency == static_cast<pa_usec_t>(-1) ? 0 : latency;
  }

 private:
  std::string address_;
  std::string playing_;  // what the stream does, for messages
  pa_simple* stream_;
};
}  // namespace

std::unique_ptr<SampleSink> OpenPulseSink(const std::string& address, uint32_t sampleRate, const char* streamName,
                                          std::string& error) {
  pa_simple* stream = OpenPulseStream(address, PulseDirection::Playback, sampleRate, streamName, PlaybackBufferMs, error);
  if (!stream) return nullptr;
  auto sink = std::make_unique<PulseSink>(address, streamName, stream);
  // Playback starts with a margin of silence, so the first tick's samples find the
  // stream already running.
  std::vector<int16_t> silence(uint64_t{sampleRate} * PlaybackBufferMs / 2 / MsPerSecond);
  if (!sink->Write(silence.data(), silence.size(), error)) return nullptr;
  return sink;
}

}  // namespace pc
