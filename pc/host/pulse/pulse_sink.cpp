// A writer thread hands the samples to the simple API's blocking writes, so a sound server
// that stalls can hold up only that thread: the machine goes on, notices its breaks, and
// gives the stream up once too much sound waits.
#include "pc/host/pulse/pulse_sink.h"

#include <pulse/simple.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/host/pulse/pulse_stream.h"

namespace pc {
namespace {
// The samples come one timer tick (55 ms) at a time; this much in the server's buffer
// keeps the stream playing between two ticks, and is how far the sound lags.
constexpr uint32_t PlaybackBufferMs = 200;
constexpr uint32_t MsPerSecond = 1000;
constexpr uint64_t MicrosecondsPerSecond = 1000000;
// Sound that the server has not taken for this long means it has stalled.
constexpr uint32_t StalledAfterMs = 2000;
// How long the end waits for the sound still queued to be played, beyond its own length.
constexpr auto PlayOutMargin = std::chrono::milliseconds(StalledAfterMs);
constexpr pa_usec_t UnknownLatency = static_cast<pa_usec_t>(-1);

// What a stream does, as its messages name it.
std::string Playing(const char* streamName) { return std::string("playing the ") + streamName; }

// What the machine's thread and the writer share. The writer holds it too, so a sink given
// up while a stalled server holds its writer can go first; the writer frees the stream.
struct Playback {
  std::string address, playing;  // for messages
  pa_simple* stream;
  uint32_t sampleRate;
  std::mutex mutex;
  std::condition_variable wake, finished;
  std::deque<int16_t> queue;  // handed over, not yet taken by the server
  std::string failure;        // the first, told at the next write
  pa_usec_t serverLatency = 0;  // as the server told it after the last write
  bool ending = false, done = false;

  uint64_t QueuedMicroseconds() const { return queue.size() * MicrosecondsPerSecond / sampleRate; }

  void WriteAll() {
    std::vector<int16_t> chunk;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return ending || !queue.empty(); });
      if (queue.empty()) break;
      chunk.assign(queue.begin(), queue.end());
      queue.clear();
      lock.unlock();
      int paError = 0;
      const bool written = pa_simple_write(stream, chunk.data(), chunk.size() * sizeof(int16_t), &paError) >= 0;
      const pa_usec_t latency = written ? pa_simple_get_latency(stream, &paError) : UnknownLatency;
      lock.lock();
      if (!written) {
        failure = PulseFailure(address, playing.c_str(), paError);
        break;
      }
      if (latency != UnknownLatency) serverLatency = latency;
    }
    if (failure.empty()) {
      lock.unlock();
      int paError = 0;
      const bool drained = pa_simple_drain(stream, &paError) >= 0;
      lock.lock();
      if (!drained) failure = PulseFailure(address, playing.c_str(), paError);
    }
    pa_simple_free(stream);
    done = true;
    finished.notify_all();
  }
};

class PulseSink : public SampleSink {
 public:
  PulseSink(const std::string& address, const char* streamName, pa_simple* stream, uint32_t sampleRate)
      : playback_(std::make_shared<Playback>()), stalledSamples_(uint64_t{sampleRate} * StalledAfterMs / MsPerSecond) {
    playback_->address = address;
    playback_->playing = Playing(streamName);
    playback_->stream = stream;
    playback_->sampleRate = sampleRate;
    // The writer takes no signal: a break must reach the machine's own thread.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    writer_ = std::thread([playback = playback_] { playback->WriteAll(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  ~PulseSink() override {
    std::string ignored;
    End(ignored);
  }

  bool Write(const int16_t* samples, size_t count, std::string& error) override {
    Playback& p = *playback_;
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.failure.empty() && p.queue.size() + count > stalledSamples_)
      p.failure = p.address + ": " + p.playing + " stalled: the sound server took nothing for " +
                  std::to_string(StalledAfterMs / MsPerSecond) + " s";
    if (!p.failure.empty()) {
      error = p.failure;
      return false;
    }
    p.queue.insert(p.queue.end(), samples, samples + count);
    p.wake.notify_one();
    return true;
  }

  // What was written is played to its end before the stream goes.
  bool Close(std::string& error) override { return End(error); }

  bool Live() const override { return true; }

  // The sound still queued here, and the server's own lag behind what it took last.
  uint64_t PlayDelayMicroseconds() override {
    Playback& p = *playback_;
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.failure.empty() ? p.QueuedMicroseconds() + p.serverLatency : 0;
  }

 private:
  // Lets the writer play out what is queued, for as long as that lasts and a margin; a
  // writer that a stalled server holds is left behind.
  bool End(std::string& error) {
    if (!writer_.joinable()) return true;
    Playback& p = *playback_;
    std::unique_lock<std::mutex> lock(p.mutex);
    p.ending = true;
    p.wake.notify_one();
    // A stream that has failed plays nothing more: its writer is not waited for.
    const auto playOut = p.failure.empty()
                             ? std::chrono::microseconds(p.QueuedMicroseconds() + p.serverLatency) + PlayOutMargin
                             : std::chrono::microseconds(0);
    const bool finished = p.finished.wait_for(lock, playOut, [&p] { return p.done; });
    if (!finished && p.failure.empty())
      p.failure = p.address + ": " + p.playing + " stalled: the sound server did not play the sound out";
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

std::unique_ptr<SampleSink> OpenPulseSink(const std::string& address, uint32_t sampleRate, const char* streamName,
                                          std::string& error) {
  pa_simple* stream = OpenPulseStream(address, PulseDirection::Playback, sampleRate, streamName, PlaybackBufferMs, error);
  if (!stream) return nullptr;
  // Playback starts with a margin of silence, so the first tick's samples find the stream
  // already running. It is written before the machine runs: a server can take a while to
  // start a stream, and that wait must not become lag.
  std::vector<int16_t> silence(uint64_t{sampleRate} * PlaybackBufferMs / 2 / MsPerSecond);
  int paError = 0;
  if (pa_simple_write(stream, silence.data(), silence.size() * sizeof(int16_t), &paError) < 0) {
    error = PulseFailure(address, Playing(streamName).c_str(), paError);
    pa_simple_free(stream);
    return nullptr;
  }
  return std::make_unique<PulseSink>(address, streamName, stream, sampleRate);
}

}  // namespace pc
