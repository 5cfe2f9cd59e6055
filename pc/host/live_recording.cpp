#include "pc/host/live_recording.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "pc/host/thread_without_signals.h"

namespace pc {
namespace {
constexpr uint32_t MsPerSecond = 1000;
// A read that the device has answered with nothing for this long means it has stalled.
constexpr uint32_t StalledAfterMs = 2000;
// How long the end waits for the reader to finish its read, in fragments.
constexpr uint32_t ReaderFinishFragments = 5;

using Clock = std::chrono::steady_clock;

bool SendAll(int fd, const unsigned char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = ::send(fd, bytes, count, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// What the machine's thread, the reader and the watcher share. Each thread holds it, so
// the source can go while a stalled device holds the reader; the last holder frees the
// device and the socket's writing end.
struct Recording {
  std::string address;  // for messages
  const char* deviceWords;
  std::unique_ptr<RecordingDevice> device;
  uint32_t rate, channels, fragmentMs;  // channels: interleaved in each frame
  int writeFd;
  std::mutex mutex;
  std::condition_variable changed;
  std::string failure;   // the first, set before the raw stream ends
  bool reading = false;  // in a read of the device
  Clock::time_point readSince;
  bool stopping = false, readerDone = false;

  Recording(std::string address, const char* deviceWords, std::unique_ptr<RecordingDevice> device, uint32_t rate,
            uint32_t channels, uint32_t fragmentMs, int writeFd)
      : address(std::move(address)),
        deviceWords(deviceWords),
        device(std::move(device)),
        rate(rate),
        channels(channels),
        fragmentMs(fragmentMs),
        writeFd(writeFd) {}
  ~Recording() {
    ::close(writeFd);
    device.reset();
  }

  // The raw stream ends at the end of the socket: what it has passed on is still read.
  void EndTheRawStream() { ::shutdown(writeFd, SHUT_WR); }

  void Fail(const std::string& line) {
    if (failure.empty()) failure = line;
  }

  void ReadAll() {
    const size_t fragmentFrames = uint64_t{rate} * fragmentMs / MsPerSecond;
    std::vector<int16_t> fragment(fragmentFrames * channels);
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping && failure.empty()) {
      reading = true;
      readSince = Clock::now();
      changed.notify_all();
      lock.unlock();
      std::string error;
      const long frames = device->Read(fragment.data(), fragmentFrames, error);
      lock.lock();
      reading = false;
      if (frames < 0) {
        Fail(error);
        break;
      }
      if (stopping || !failure.empty()) break;
      lock.unlock();
      const bool passedOn = SendAll(writeFd, reinterpret_cast<const unsigned char*>(fragment.data()),
                                    static_cast<size_t>(frames) * channels * sizeof(int16_t));
      lock.lock();
      if (!passedOn) break;
    }
    EndTheRawStream();
    readerDone = true;
    changed.notify_all();
  }

  void WatchForAStall() {
    const auto stalledAfter = std::chrono::milliseconds(StalledAfterMs);
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping && !readerDone) {
      if (!reading) {
        changed.wait(lock);
        continue;
      }
      const Clock::time_point since = readSince;
      if (Clock::now() - since < stalledAfter) {
        changed.wait_until(lock, since + stalledAfter);
        continue;
      }
      Fail(address + ": recording stalled: " + deviceWords + " delivered nothing for " +
           std::to_string(StalledAfterMs / MsPerSecond) + " s");
      EndTheRawStream();
      return;
    }
  }
};

class LiveSource : public AudioSource {
 public:
  LiveSource(std::shared_ptr<Recording> recording, int readFd, std::unique_ptr<AudioSource> raw)
      : recording_(std::move(recording)), readFd_(readFd), raw_(std::move(raw)) {
    reader_ = StartThreadWithoutSignals([recording = recording_] { recording->ReadAll(); });
    watcher_ = StartThreadWithoutSignals([recording = recording_] { recording->WatchForAStall(); });
  }
  ~LiveSource() override {
    raw_.reset();
    Recording& r = *recording_;
    std::unique_lock<std::mutex> lock(r.mutex);
    r.stopping = true;
    r.changed.notify_all();
    // The reader's next send fails, and a read that the device answers returns within a
    // fragment; one that a stalled device holds is left behind.
    ::shutdown(readFd_, SHUT_RDWR);
    const auto finishLimit = std::chrono::milliseconds(ReaderFinishFragments * r.fragmentMs);
    const bool finished = r.changed.wait_for(lock, finishLimit, [&r] { return r.readerDone; });
    lock.unlock();
    if (finished) reader_.join();
    else reader_.detach();
    watcher_.join();
    ::close(readFd_);
  }

  uint32_t SampleRate() const override { return recording_->rate; }
  size_t Read(float* frames, size_t maxFrames) override { return raw_->Read(frames, maxFrames); }
  bool MayWait() const override { return true; }
  bool AwaitAudio(int timeoutMs) override { return raw_->AwaitAudio(timeoutMs); }
  const std::string& Error() const override {
    if (!raw_->Error().empty()) return raw_->Error();
    std::lock_guard<std::mutex> lock(recording_->mutex);
    failureSeen_ = recording_->failure;
    return failureSeen_;
  }

 private:
  std::shared_ptr<Recording> recording_;
  int readFd_;
  std::unique_ptr<AudioSource> raw_;
  mutable std::string failureSeen_;
  std::thread reader_, watcher_;
};
}  // namespace

std::unique_ptr<AudioSource> StartLiveRecording(
    const std::string& address, const char* device, uint32_t sampleRate, AudioChannel channel, uint32_t fragmentMs,
    const std::function<std::unique_ptr<RecordingDevice>(std::string& error)>& open, std::string& error) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    error = address + ": cannot pass the recording on (" + std::strerror(errno) + ")";
    return nullptr;
  }
  std::unique_ptr<AudioSource> raw = AudioSource::OpenRaw(fds[0], address, sampleRate, error, channel);
  std::unique_ptr<RecordingDevice> opened = raw ? open(error) : nullptr;
  if (!opened) {
    ::close(fds[0]);
    ::close(fds[1]);
    return nullptr;
  }
  auto recording =
      std::make_shared<Recording>(address, device, std::move(opened), sampleRate, channel.count, fragmentMs, fds[1]);
  return std::make_unique<LiveSource>(std::move(recording), fds[0], std::move(raw));
}

}  // namespace pc
