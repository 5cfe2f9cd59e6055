// A writer thread hands the samples to the device's blocking writes, so a device that
// stalls can hold up only that thread: the machine goes on, notices its breaks, and gives
// the device up once too much sound waits.
#include "pc/host/alsa/alsa_sink.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/host/alsa/alsa_pcm.h"

namespace pc {
namespace {
// The samples come one timer tick (55 ms) at a time; this much in the device's buffer
// keeps it playing between two ticks, and is about how far the sound lags.
constexpr uint32_t PlaybackBufferMs = 200;
constexpr uint32_t MsPerSecond = 1000;
constexpr uint64_t MicrosecondsPerSecond = 1000000;
// Sound that the device has not taken for this long means it has stalled.
constexpr uint32_t StalledAfterMs = 2000;
// How long the end waits for the sound still queued to be played, beyond its own length.
constexpr auto PlayOutMargin = std::chrono::milliseconds(StalledAfterMs);
constexpr int QuietRecovery = 1;

std::string Playing(const char* streamName) { return std::string("playing the ") + streamName; }

// What the machine's thread and the writer share. The writer holds it too, so a sink given
// up while a stalled device holds its writer can go first; the writer closes the device.
struct Playback {
  std::string address, playing;  // for messages
  snd_pcm_t* pcm;
  uint32_t sampleRate;
  std::mutex mutex;
  std::condition_variable wake, finished;
  std::deque<int16_t> queue;  // handed over, not yet taken by the device
  std::string failure;        // the first, told at the next write
  uint64_t deviceDelayFrames = 0;  // as the device told it after the last write
  bool ending = false, done = false;

  uint64_t QueuedMicroseconds() const {
    return (queue.size() + deviceDelayFrames) * MicrosecondsPerSecond / sampleRate;
  }

  // Writes all of `chunk`; an underrun (the station was late) restarts the device.
  int WriteChunk(const std::vector<int16_t>& chunk) {
    size_t from = 0;
    while (from < chunk.size()) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm, chunk.data() + from, chunk.size() - from);
      if (n < 0) {
        const int recovered = snd_pcm_recover(pcm, static_cast<int>(n), QuietRecovery);
        if (recovered < 0) return recovered;
        continue;
      }
      from += static_cast<size_t>(n);
    }
    return 0;
  }

  void WriteAll() {
    std::vector<int16_t> chunk;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return ending || !queue.empty(); });
      if (queue.empty()) break;
      chunk.assign(queue.begin(), queue.end());
      queue.clear();
      lock.unlock();
      const int result = WriteChunk(chunk);
      snd_pcm_sframes_t delay = 0;
      const bool delayKnown = result == 0 && snd_pcm_delay(pcm, &delay) == 0 && delay >= 0;
      lock.lock();
      if (result < 0) {
        failure = AlsaFailure(address, playing.c_str(), result);
        break;
      }
      if (delayKnown) deviceDelayFrames = static_cast<uint64_t>(delay);
    }
    if (failure.empty()) {
      lock.unlock();
      const int drained = snd_pcm_drain(pcm);
      lock.lock();
      if (drained < 0) failure = AlsaFailure(address, playing.c_str(), drained);
    }
    snd_pcm_close(pcm);
    done = true;
    finished.notify_all();
  }
};

class AlsaSink : public SampleSink {
 public:
  AlsaSink(const std::string& address, const char* streamName, snd_pcm_t* pcm, uint32_t sampleRate)
      : playback_(std::make_shared<Playback>()), stalledSamples_(uint64_t{sampleRate} * StalledAfterMs / MsPerSecond) {
    playback_->address = address;
    playback_->playing = Playing(streamName);
    playback_->pcm = pcm;
    playback_->sampleRate = sampleRate;
    writer_ = StartAlsaThread([playback = playback_] { playback->WriteAll(); });
  }
  ~AlsaSink() override {
    std::string ignored;
    End(ignored);
  }

  bool Write(const int16_t* samples, size_t count, std::string& error) override {
    Playback& p = *playback_;
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.failure.empty() && p.queue.size() + count > stalledSamples_)
      p.failure = p.address + ": " + p.playing + " stalled: the device took nothing for " +
                  std::to_string(StalledAfterMs / MsPerSecond) + " s";
    if (!p.failure.empty()) {
      error = p.failure;
      return false;
    }
    p.queue.insert(p.queue.end(), samples, samples + count);
    p.wake.notify_one();
    return true;
  }

  // What was written is played to its end before the device is closed.
  bool Close(std::string& error) override { return End(error); }

  bool Live() const override { return true; }

  // The sound still queued here, and what the device holds behind what it took last.
  uint64_t PlayDelayMicroseconds() override {
    Playback& p = *playback_;
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.failure.empty() ? p.QueuedMicroseconds() : 0;
  }

 private:
  // Lets the writer play out what is queued, for as long as that lasts and a margin; a
  // writer that a stalled device holds is left behind.
  bool End(std::string& error) {
    if (!writer_.joinable()) return true;
    Playback& p = *playback_;
    std::unique_lock<std::mutex> lock(p.mutex);
    p.ending = true;
    p.wake.notify_one();
    // A device that has failed plays nothing more: its writer is not waited for.
    const auto playOut = p.failure.empty() ? std::chrono::microseconds(p.QueuedMicroseconds()) + PlayOutMargin
                                           : std::chrono::microseconds(0);
    const bool finished = p.finished.wait_for(lock, playOut, [&p] { return p.done; });
    if (!finished && p.failure.empty())
      p.failure = p.address + ": " + p.playing + " stalled: the device did not play the sound out";
    error = p.failure;
    lock.unlock();
    if (finished) writer_.join();
    else writer_.detach();
    return error.empty();
  }

  std::shared_ptr<Playback> playback_;
  const uint64_t stalledSamples_;
  std::thread writer_;
};
}  // namespace

std::unique_ptr<SampleSink> OpenAlsaSink(const std::string& address, uint32_t sampleRate, const char* streamName,
                                         std::string& error) {
  snd_pcm_t* pcm = OpenAlsaPcm(address, AlsaDirection::Playback, sampleRate, PlaybackBufferMs, error);
  if (!pcm) return nullptr;
  // Playback starts with the silence that starts the device, so the first tick's samples
  // find it already running. It is written before the machine runs: a device can take a
  // while to start, and that wait must not become lag.
  std::vector<int16_t> silence(AlsaStartFrames(pcm));
  const snd_pcm_sframes_t written = snd_pcm_writei(pcm, silence.data(), silence.size());
  if (written < 0) {
    error = AlsaFailure(address, Playing(streamName).c_str(), static_cast<int>(written));
    snd_pcm_close(pcm);
    return nullptr;
  }
  return std::make_unique<AlsaSink>(address, streamName, pcm, sampleRate);
}

}  // namespace pc
