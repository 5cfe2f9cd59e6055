#include "pc/host/alsa/alsa_pcm.h"

#include <cerrno>

#include "pc/host/alsa/alsa_address.h"

namespace pc {
namespace {
constexpr uint32_t MicrosecondsPerMs = 1000;
constexpr int AllowResampling = 1;

// The library's own messages would go to standard error beside ours: a failure is told
// once, in our one line.
void Silent(const char*, int, const char*, int, const char*, ...) {}

std::string Named(const std::string& address) { return "the ALSA device '" + AlsaDeviceOf(address) + "'"; }
}  // namespace

snd_pcm_t* OpenAlsaPcm(const std::string& address, AlsaDirection direction, uint32_t sampleRate, uint32_t bufferMs,
                       std::string& error, uint32_t channels) {
  snd_lib_error_set_handler(Silent);
  const bool playback = direction == AlsaDirection::Playback;
  const std::string device = AlsaDeviceOf(address);
  snd_pcm_t* pcm = nullptr;
  // Opened without waiting, so a device that another program holds is refused at once.
  int result = snd_pcm_open(&pcm, device.c_str(), playback ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE,
                            SND_PCM_NONBLOCK);
  if (result < 0) {
    switch (result) {
      case -ENOENT:
      case -ENODEV:
        error = address + ": ALSA has no device called '" + device + "'";
        break;
      case -EBUSY:
        error = address + ": " + Named(address) + " is in use (" + snd_strerror(result) + ")";
        break;
      default:
        error = address + ": cannot open " + Named(address) + (playback ? " for playback (" : " for recording (") +
                snd_strerror(result) + ")";
        break;
    }
    return nullptr;
  }
  result = snd_pcm_nonblock(pcm, 0);
  if (result >= 0)
    result = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels, sampleRate,
                                AllowResampling, bufferMs * MicrosecondsPerMs);
  if (result < 0) {
    error = address + ": " + Named(address) + (playback ? " cannot play" : " cannot record") + " 16-bit " +
            (channels == 1 ? std::string("mono") : std::to_string(channels) + " channels") + " at " +
            std::to_string(sampleRate) + " Hz (" + snd_strerror(result) + ")";
    snd_pcm_close(pcm);
    return nullptr;
  }
  if (playback) {
    // The samples come in bursts, one a timer tick: the other half of the buffer is the
    // margin for them.
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    result = snd_pcm_sw_params_current(pcm, sw);
    if (result >= 0) result = snd_pcm_sw_params_set_start_threshold(pcm, sw, AlsaStartFrames(pcm));
    if (result >= 0) result = snd_pcm_sw_params(pcm, sw);
    if (result < 0) {
      error = address + ": " + Named(address) + " cannot be set up for playback (" + snd_strerror(result) + ")";
      snd_pcm_close(pcm);
      return nullptr;
    }
  }
  return pcm;
}

snd_pcm_uframes_t AlsaStartFrames(snd_pcm_t* pcm) {
  snd_pcm_uframes_t buffer = 0, period = 0;
  if (snd_pcm_get_params(pcm, &buffer, &period) < 0) return 1;
  return buffer / 2 > 0 ? buffer / 2 : 1;
}

std::string AlsaFailure(const std::string& address, const char* what, int alsaError) {
  return address + ": " + what + " failed (" + snd_strerror(alsaError) + ")";
}

}  // namespace pc
