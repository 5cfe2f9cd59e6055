#include "pc/host/pulse/pulse_stream.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include "pc/host/pulse/pulse_address.h"

namespace pc {
namespace {
constexpr const char ClientName[] = "veska";
constexpr uint32_t MsPerSecond = 1000;
constexpr uint32_t Unset = static_cast<uint32_t>(-1);  // the server chooses
}  // namespace

pa_simple* OpenPulseStream(const std::string& address, PulseDirection direction, uint32_t sampleRate,
                           const char* streamName, uint32_t bufferMs, std::string& error) {
  const bool playback = direction == PulseDirection::Playback;
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = sampleRate;
  spec.channels = 1;
  const uint32_t bufferBytes = static_cast<uint32_t>(uint64_t{sampleRate} * bufferMs / MsPerSecond * sizeof(int16_t));
  pa_buffer_attr buffer{};
  buffer.maxlength = Unset;
  buffer.minreq = Unset;
  buffer.tlength = playback ? bufferBytes : Unset;
  // Playback starts once half the target is there: the rest is the margin for the
  // samples that come in bursts, one burst a timer tick.
  buffer.prebuf = playback ? bufferBytes / 2 : Unset;
  buffer.fragsize = playback ? Unset : bufferBytes;
  const std::string device = PulseDeviceOf(address);
  int paError = 0;
  pa_simple* stream = pa_simple_new(nullptr, ClientName, playback ? PA_STREAM_PLAYBACK : PA_STREAM_RECORD,
                                    device.empty() ? nullptr : device.c_str(), streamName, &spec, nullptr, &buffer,
                                    &paError);
  if (stream) return stream;
  const char* kind = playback ? "sink" : "source";
  switch (paError) {
    case PA_ERR_NOENTITY:
      error = address + ": PulseAudio has no " + kind + (device.empty() ? " to use" : " called '" + device + "'");
      break;
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_INVALIDSERVER:
    case PA_ERR_TIMEOUT:
      error = address + ": no PulseAudio server to connect to (" + pa_strerror(paError) + ")";
      break;
    default:
      error = address + ": cannot open a PulseAudio " + (playback ? "playback" : "recording") + " stream (" +
              pa_strerror(paError) + ")";
      break;
  }
  return nullptr;
}

std::string PulseFailure(const std::string& address, const char* what, int paError) {
  return address + ": " + what + " failed (" + pa_strerror(paError) + ")";
}

}  // namespace pc
