#include "pc/host/live_playback.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "pc/host/thread_without_signals.h"

namespace pc {
namespace {
constexpr uint32_t MsPerSecond = 1000;
constexpr uint64_t MicrosecondsPerSecond = 1000000;
// Sound that the device has not taken for this long means it has stalled.
constexpr uint32_t StalledAfterMs = 2000;
// How long the end waits for the sound still queued to be played, beyond its own length.
constexpr auto PlayOutMargin = std::chrono::milliseconds(StalledAfterMs);

// What the machine's thread and the writer share. The writer holds it too, so a sink given
// up while a stalled device holds its writer can go first; the writer frees the device.
struct Playback {
  LiveSoundNames names;
  std::unique_ptr<PlaybackDevice> device;
  uint32_t sampleRate;
  std::mutex mutex;
  std::condition_variable wake, finished;
  std::deque<int16_t> queue;  // handed over, not yet taken by the device
  std::string failure;        // the first, told at the next write
  uint64_t lagMicroseconds = 0;  // as the device told it after the last write
  bool ending = false, done = false;

  Playback(LiveSoundNames names, std::unique_ptr<PlaybackDevice> device, uint32_t sampleRate)
      : names(std::move(names)), device(std::move(device)), sampleRate(sampleRate) {}

  // The sound still queued here, and the device's own lag behind what it took last.
  uint64_t UnplayedMicroseconds() const { return queue.size() * MicrosecondsPerSecond / sampleRate + lagMicroseconds; }

  std::string Stalled(const std::string& how) const {
    return names.address + ": " + names.playing + " stalled: " + names.device + " " + how;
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
      std::string error;
      const bool played = device->Play(chunk.data(), chunk.size(), error);
      uint64_t lag = 0;
      const bool lagKnown = played && device->Lag(lag);
      lock.lock();
      if (!played) {
        failure = error;
        break;
      }
      if (lagKnown) lagMicroseconds = lag;
    }
    if (failure.empty()) {
      lock.unlock();
      std::string error;
      const bool drained = device->Drain(error);
      lock.lock();
      if (!drained) failure = error;
    }
    device.reset();
    done = true;
    finished.notify_all();
  }
};

class LiveSink : public SampleSink {
 public:
  LiveSink(LiveSoundNames names, std::unique_ptr<PlaybackDevice> device, uint32_t sampleRate)
      : playback_(std::make_shared<Playback>(std::move(names), std::move(device), sampleRate)),
        stalledSamples_(uint64_t{sampleRate} * StalledAfterMs / MsPerSecond) {
    writer_ = StartThreadWithoutSignals([playback = playback_] { playback->WriteAll(); });
  }
  ~LiveSink() override {
    std::string ignored;
    End(ignored);
  }

  bool Write(const int16_t* samples, size_t count, std::string& error) override {
    Playback& p = *playback_;
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.failure.empty() && p.queue.size() + count > stalledSamples_)
      p.failure = p.Stalled("took nothing for " + std::to_string(StalledAfterMs / MsPerSecond) + " s");
    if (!p.failure.empty()) {
      error = p.failure;
      return false;
    }
    p.queue.insert(p.queue.end(), samples, samples + count);
    p.wake.notify_one();
    return true;
  }

  // What was written is played to its end before the device goes.
  bool Close(std::string& error) override { return End(error); }

  bool Live() const override { return true; }

  uint64_t PlayDelayMicroseconds() override {
    Playback& p = *playback_;
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.failure.empty() ? p.UnplayedMicroseconds() : 0;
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
    const auto playOut = p.failure.empty() ? std::chrono::microseconds(p.UnplayedMicroseconds()) + PlayOutMargin
                                           : std::chrono::microseconds(0);
    const bool finished = p.finished.wait_for(lock, playOut, [&p] { return p.done; });
    if (!finished && p.failure.empty()) p.failure = p.Stalled("did not play the sound out");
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

std::string Playing(const char* streamName) { return std::string("playing the ") + streamName; }

std::unique_ptr<SampleSink> StartLivePlayback(LiveSoundNames names, std::unique_ptr<PlaybackDevice> device,
                                              uint32_t sampleRate) {
  return std::make_unique<LiveSink>(std::move(names), std::move(device), sampleRate);
}

}  // namespace pc
