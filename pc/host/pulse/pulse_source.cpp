// A reader thread takes the recording from the simple API's blocking reads and passes it
// through a socket to the raw stream source, whose waits a break can end. A watcher gives
// the recording up when a read has waited too long for the server, and the source's end
// never waits for a reader that a stalled server holds.
#include "pc/host/pulse/pulse_source.h"

#include <pulse/simple.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/host/pulse/pulse_stream.h"

namespace pc {
namespace {
// A read waits for this much audio.
constexpr uint32_t RecordingFragmentMs = 20;
constexpr uint32_t MsPerSecond = 1000;
// A read that the server has answered with nothing for this long means it has stalled.
constexpr uint32_t StalledAfterMs = 2000;
// How long the end waits for the reader to finish its read, a few fragments.
constexpr auto ReaderFinishLimit = std::chrono::milliseconds(5 * RecordingFragmentMs);
constexpr const char StreamName[] = "receiver audio";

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
// the source can go while a stalled server holds the reader; the last holder frees the
// stream and the socket's writing end.
struct Recording {
  std::string address;  // for messages
  pa_simple* stream;
  uint32_t rate;
  uint32_t channels;  // interleaved in each frame
  int writeFd;
  std::mutex mutex;
  std::condition_variable changed;
  std::string failure;  // the first, set before the raw stream ends
  bool reading = false;  // in a read of the server
  Clock::time_point readSince;
  bool stopping = false, readerDone = false;

  Recording(std::string address, pa_simple* stream, uint32_t rate, uint32_t channels, int writeFd)
      : address(std::move(address)), stream(stream), rate(rate), channels(channels), writeFd(writeFd) {}
  ~Recording() {
    ::close(writeFd);
    pa_simple_free(stream);
  }

  // The raw stream ends at the end of the socket: what it has passed on is still read.
  void EndTheRawStream() { ::shutdown(writeFd, SHUT_WR); }

  void Fail(const std::string& line) {
    if (failure.empty()) failure = line;
  }

  void ReadAll() {
    std::vector<unsigned char> fragment(uint64_t{rate} * RecordingFragmentMs / MsPerSecond * sizeof(int16_t) * channels);
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping && failure.empty()) {
      reading = true;
      readSince = Clock::now();
      changed.notify_all();
      lock.unlock();
      int paError = 0;
      const bool read = pa_simple_read(stream, fragment.data(), fragment.size(), &paError) >= 0;
      lock.lock();
      reading = false;
      if (!read) {
        Fail(PulseFailure(address, "recording", paError));
        break;
      }
      if (stopping || !failure.empty()) break;
      lock.unlock();
      const bool passedOn = SendAll(writeFd, fragment.data(), fragment.size());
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
      Fail(address + ": recording stalled: the sound server delivered nothing for " +
           std::to_string(StalledAfterMs / MsPerSecond) + " s");
      EndTheRawStream();
      return;
    }
  }
};

class PulseSource : public AudioSource {
 public:
  PulseSource(std::string address, pa_simple* stream, uint32_t sampleRate, uint32_t channels, int readFd, int writeFd,
              std::unique_ptr<AudioSource> raw)
      : recording_(std::make_shared<Recording>(std::move(address), stream, sampleRate, channels, writeFd)),
        readFd_(readFd),
        raw_(std::move(raw)) {
    reader_ = StartWithoutSignals([recording = recording_] { recording->ReadAll(); });
    watcher_ = StartWithoutSignals([recording = recording_] { recording->WatchForAStall(); });
  }
  ~PulseSource() override {
    raw_.reset();
    Recording& r = *recording_;
    std::unique_lock<std::mutex> lock(r.mutex);
    r.stopping = true;
    r.changed.notify_all();
    // The reader's next send fails, and a read that the server answers returns within a
    // fragment; one that a stalled server holds is left behind.
    ::shutdown(readFd_, SHUT_RDWR);
    const bool finished = r.changed.wait_for(lock, ReaderFinishLimit, [&r] { return r.readerDone; });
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

std::unique_ptr<AudioSource> OpenPulseSource(const std::string& address, uint32_t sampleRate, std::string& error,
                                             AudioChannel channel) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    error = address + ": cannot pass the recording on (" + std::strerror(errno) + ")";
    return nullptr;
  }
  std::unique_ptr<AudioSource> raw = AudioSource::OpenRaw(fds[0], address, sampleRate, error, channel);
  pa_simple* stream = raw ? OpenPulseStream(address, PulseDirection::Recording, sampleRate, StreamName,
                                            RecordingFragmentMs, error, channel.count)
                          : nullptr;
  if (!stream) {
    ::close(fds[0]);
    ::close(fds[1]);
    return nullptr;
  }
  return std::make_unique<PulseSource>(address, stream, sampleRate, channel.count, fds[0], fds[1], std::move(raw));
}

}  // namespace pc
