// The recording from the simple API's blocking reads, taken by the host's live recording.
#include "pc/host/pulse/pulse_source.h"

#include <pulse/simple.h>

#include <vector>

#include "pc/host/live_recording.h"
#include "pc/host/pulse/pulse_stream.h"

namespace pc {
namespace {
// A read waits for this much audio.
constexpr uint32_t RecordingFragmentMs = 20;
constexpr const char StreamName[] = "receiver audio";
constexpr const char StallingPart[] = "the sound server";

// Owns the stream it is given, which must not be null, and frees it at its end, so nothing else
// may free it.
class PulseRecording final : public RecordingDevice {
 public:
  PulseRecording(std::string address, pa_simple* stream, uint32_t channels)
      : address_(std::move(address)), stream_(stream), channels_(channels) {}
  ~PulseRecording() override { pa_simple_free(stream_); }

  // The simple API fills the whole fragment before it returns.
  long Read(int16_t* into, size_t frames, std::string& error) override {
    int paError = 0;
    // The size is in bytes over all channels: 960 frames of 2 channels are 960 * 2 * 2 = 3840
    // bytes, so `into` needs room for frames * channels_ samples.
    if (pa_simple_read(stream_, into, frames * channels_ * sizeof(int16_t), &paError) < 0) {
      error = PulseFailure(address_, "recording", paError);
      return -1;
    }
    return static_cast<long>(frames);
  }

 private:
  std::string address_;
  pa_simple* stream_;
  uint32_t channels_;
};
}  // namespace

std::unique_ptr<AudioSource> OpenPulseSource(const std::string& address, uint32_t sampleRate, std::string& error,
                                             AudioChannel channel) {
  // The fragment length goes both here and to OpenPulseStream, which makes it the server's
  // fragment size: at 48000 Hz with one channel, 48000 * 20 / 1000 * 2 = 1920 bytes.
  return StartLiveRecording(
      address, StallingPart, sampleRate, channel, RecordingFragmentMs,
      [&](std::string& openError) -> std::unique_ptr<RecordingDevice> {
        pa_simple* stream = OpenPulseStream(address, PulseDirection::Recording, sampleRate, StreamName,
                                            RecordingFragmentMs, openError, channel.count);
        // OpenPulseStream has already put the reason into openError.
        if (!stream) return nullptr;
        return std::make_unique<PulseRecording>(address, stream, channel.count);
      },
      error);
}

}  // namespace pc
