// Samples played through an ALSA PCM's blocking writes, by the host's live playback.
#include "pc/host/alsa/alsa_sink.h"

#include <vector>

#include "pc/host/alsa/alsa_pcm.h"
#include "pc/host/live_playback.h"

namespace pc {
namespace {
// The samples come one timer tick (55 ms) at a time; this much in the device's buffer
// keeps it playing between two ticks, and is about how far the sound lags.
constexpr uint32_t PlaybackBufferMs = 200;
constexpr uint64_t MicrosecondsPerSecond = 1000000;
constexpr int QuietRecovery = 1;
constexpr const char StallingPart[] = "the device";

class AlsaPlayback final : public PlaybackDevice {
 public:
  AlsaPlayback(std::string address, std::string playing, snd_pcm_t* pcm, uint32_t sampleRate)
      : address_(std::move(address)), playing_(std::move(playing)), pcm_(pcm), sampleRate_(sampleRate) {}
  ~AlsaPlayback() override { snd_pcm_close(pcm_); }

  // An underrun (the station was late) restarts the device.
  bool Play(const int16_t* samples, size_t count, std::string& error) override {
    size_t from = 0;
    while (from < count) {
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, samples + from, count - from);
      if (n >= 0) {
        from += static_cast<size_t>(n);
        continue;
      }
      const int recovered = snd_pcm_recover(pcm_, static_cast<int>(n), QuietRecovery);
      if (recovered < 0) {
        error = AlsaFailure(address_, playing_.c_str(), recovered);
        return false;
      }
    }
    return true;
  }
  bool Lag(uint64_t& microseconds) override {
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) != 0 || delay < 0) return false;
    microseconds = static_cast<uint64_t>(delay) * MicrosecondsPerSecond / sampleRate_;
    return true;
  }
  bool Drain(std::string& error) override {
    const int drained = snd_pcm_drain(pcm_);
    if (drained >= 0) return true;
    error = AlsaFailure(address_, playing_.c_str(), drained);
    return false;
  }

 private:
  std::string address_, playing_;
  snd_pcm_t* pcm_;
  uint32_t sampleRate_;
};
}  // namespace

std::unique_ptr<SampleSink> OpenAlsaSink(const std::string& address, uint32_t sampleRate, const char* streamName,
                                         std::string& error) {
  snd_pcm_t* pcm = OpenAlsaPcm(address, AlsaDirection::Playback, sampleRate, PlaybackBufferMs, error);
  if (!pcm) return nullptr;
  const snd_pcm_uframes_t startFrames = AlsaStartFrames(pcm);
  auto device = std::make_unique<AlsaPlayback>(address, Playing(streamName), pcm, sampleRate);
  // Playback starts with the silence that starts the device, so the first tick's samples
  // find it already running. It is written before the machine runs: a device can take a
  // while to start, and that wait must not become lag.
  std::vector<int16_t> silence(startFrames);
  if (!device->Play(silence.data(), silence.size(), error)) return nullptr;
  return StartLivePlayback({address, Playing(streamName), StallingPart}, std::move(device), sampleRate);
}

}  // namespace pc
