#include "pc/host/pulse/pulse_stream.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "pc/host/breaks.h"
#include "pc/host/pulse/pulse_address.h"
#include "pc/host/thread_without_signals.h"

namespace pc {
namespace {
constexpr const char ClientName[] = "veska";
constexpr uint32_t MsPerSecond = 1000;
constexpr uint32_t Unset = static_cast<uint32_t>(-1);  // the server chooses
// How often the wait for the connect looks for a break: a signal handler cannot wake a
// condition variable.
constexpr auto BreakLookInterval = std::chrono::milliseconds(20);

// A connect that a stopped server holds up lasts libpulse's own time limit. The thread
// that makes it holds this too, so a start that a break ends can leave it behind; the
// thread then frees the stream it may still get.
struct Connect {
  std::string device, streamName;
  pa_stream_direction_t direction;
  pa_sample_spec spec;
  pa_buffer_attr buffer;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false, givenUp = false;
  pa_simple* stream = nullptr;
  int paError = 0;

  void Run() {
    int error = 0;
    pa_simple* opened = pa_simple_new(nullptr, ClientName, direction, device.empty() ? nullptr : device.c_str(),
                                      streamName.c_str(), &spec, nullptr, &buffer, &error);
    std::lock_guard<std::mutex> lock(mutex);
    if (givenUp) {
      if (opened) pa_simple_free(opened);
    } else {
      stream = opened;
      paError = error;
    }
    done = true;
    finished.notify_all();
  }
};
}  // namespace

pa_simple* OpenPulseStream(const std::string& address, PulseDirection direction, uint32_t sampleRate,
                           const char* streamName, uint32_t bufferMs, std::string& error, uint32_t channels) {
  const bool playback = direction == PulseDirection::Playback;
  auto connect = std::make_shared<Connect>();
  connect->device = PulseDeviceOf(address);
  connect->streamName = streamName;
  connect->direction = playback ? PA_STREAM_PLAYBACK : PA_STREAM_RECORD;
  connect->spec = {};
  connect->spec.format = PA_SAMPLE_S16LE;
  connect->spec.rate = sampleRate;
  connect->spec.channels = static_cast<uint8_t>(channels);
  const uint32_t bufferBytes =
      static_cast<uint32_t>(uint64_t{sampleRate} * bufferMs / MsPerSecond * sizeof(int16_t) * channels);
  pa_buffer_attr& buffer = connect->buffer;
  buffer = {};
  buffer.maxlength = Unset;
  buffer.minreq = Unset;
  buffer.tlength = playback ? bufferBytes : Unset;
  // Playback starts once half the target is there: the rest is the margin for the
  // samples that come in bursts, one burst a timer tick.
  buffer.prebuf = playback ? bufferBytes / 2 : Unset;
  buffer.fragsize = playback ? Unset : bufferBytes;

  const int breaksBefore = PendingBreaks.load();
  std::thread connecting = StartThreadWithoutSignals([connect] { connect->Run(); });
  std::unique_lock<std::mutex> lock(connect->mutex);
  while (!connect->done && PendingBreaks.load() <= breaksBefore)
    connect->finished.wait_for(lock, BreakLookInterval);
  if (!connect->done) {
    connect->givenUp = true;
    lock.unlock();
    connecting.detach();
    error = address + ": the PulseAudio server gave no answer before the break";
    return nullptr;
  }
  pa_simple* stream = connect->stream;
  const int paError = connect->paError;
  lock.unlock();
  connecting.join();
  if (stream) return stream;
  const std::string& device = connect->device;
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
