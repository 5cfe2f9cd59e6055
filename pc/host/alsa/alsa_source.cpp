// The recording from an ALSA PCM's blocking reads, taken by the host's live recording.
#include "pc/host/alsa/alsa_source.h"

#include "pc/host/alsa/alsa_pcm.h"
#include "pc/host/live_recording.h"

namespace pc {
namespace {
// A read waits for this much audio.
constexpr uint32_t RecordingFragmentMs = 20;
// The device's own buffer: what it keeps while the station is held up for a moment.
constexpr uint32_t RecordingBufferMs = 500;
constexpr int QuietRecovery = 1;
constexpr const char StallingPart[] = "the device";

class AlsaRecording final : public RecordingDevice {
 public:
  AlsaRecording(std::string address, snd_pcm_t* pcm) : address_(std::move(address)), pcm_(pcm) {}
  // The frames interleave as many channels as the device was opened with.
  ~AlsaRecording() override { snd_pcm_close(pcm_); }

  // An overrun (the station was held up) restarts the device, and what it missed is lost.
  long Read(int16_t* into, size_t frames, std::string& error) override {
    for (;;) {
      const snd_pcm_sframes_t n = snd_pcm_readi(pcm_, into, frames);
      if (n >= 0) return static_cast<long>(n);
      const int recovered = snd_pcm_recover(pcm_, static_cast<int>(n), QuietRecovery);
      if (recovered < 0) {
        error = AlsaFailure(address_, "recording", recovered);
        return -1;
      }
    }
  }

 private:
  std::string address_;
  snd_pcm_t* pcm_;
};
}  // namespace

std::unique_ptr<AudioSource> OpenAlsaSource(const std::string& address, uint32_t sampleRate, std::string& error,
                                            AudioChannel channel) {
  return StartLiveRecording(
      address, StallingPart, sampleRate, channel, RecordingFragmentMs,
      [&](std::string& openError) -> std::unique_ptr<RecordingDevice> {
        snd_pcm_t* pcm =
            OpenAlsaPcm(address, AlsaDirection::Recording, sampleRate, RecordingBufferMs, openError, channel.count);
        if (!pcm) return nullptr;
        // Recording starts here, before any output is opened.
        const int started = snd_pcm_start(pcm);
        if (started < 0) {
          openError = AlsaFailure(address, "starting the recording", started);
          snd_pcm_close(pcm);
          return nullptr;
        }
        return std::make_unique<AlsaRecording>(address, pcm);
      },
      error);
}

}  // namespace pc
