// A reader thread takes the recording from the simple API's blocking reads and passes it
// through a socket to the raw stream source, whose waits a break can end.
#include "pc/host/pulse/pulse_source.h"

#include <pulse/simple.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/host/pulse/pulse_stream.h"

namespace pc {
namespace {
// A read waits for this much audio: the longest a stop waits for the reader thread.
constexpr uint32_t RecordingFragmentMs = 20;
constexpr uint32_t MsPerSecond = 1000;
constexpr const char StreamName[] = "receiver audio";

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

class PulseSource : public AudioSource {
 public:
  PulseSource(std::string address, pa_simple* stream, uint32_t sampleRate, int readFd, int writeFd,
              std::unique_ptr<AudioSource> raw)
      : address_(std::move(address)), stream_(stream), rate_(sampleRate), readFd_(readFd), raw_(std::move(raw)) {
    reader_ = std::thread([this, writeFd] { ReadRecording(writeFd); });
  }
  ~PulseSource() override {
    raw_.reset();
    stop_.store(true);
    // The reader's next send fails, and its read returns within a fragment.
    ::shutdown(readFd_, SHUT_RDWR);
    reader_.join();
    ::close(readFd_);
    pa_simple_free(stream_);
  }

  uint32_t SampleRate() const override { return rate_; }
  size_t Read(float* frames, size_t maxFrames) override { return raw_->Read(frames, maxFrames); }
  bool AwaitAudio(int timeoutMs) override { return raw_->AwaitAudio(timeoutMs); }
  bool MayWait() const override { return true; }
  const std::string& Error() const override {
    if (!raw_->Error().empty()) return raw_->Error();
    std::lock_guard<std::mutex> lock(failureLock_);
    failureSeen_ = failure_;
    return failureSeen_;
  }

 private:
  void ReadRecording(int writeFd) {
    std::vector<unsigned char> fragment(uint64_t{rate_} * RecordingFragmentMs / MsPerSecond * sizeof(int16_t));
    while (!stop_.load()) {
      int paError = 0;
      if (pa_simple_read(stream_, fragment.data(), fragment.size(), &paError) < 0) {
        std::lock_guard<std::mutex> lock(failureLock_);
        failure_ = PulseFailure(address_, "recording", paError);
        break;
      }
      if (!SendAll(writeFd, fragment.data(), fragment.size())) break;
    }
    // The raw stream ends at the end of the socket; the failure, if any, is set before.
    ::close(writeFd);
  }

  std::string address_;
  pa_simple* stream_;
  uint32_t rate_;
  int readFd_;
  std::unique_ptr<AudioSource> raw_;
  std::atomic<bool> stop_{false};
  mutable std::mutex failureLock_;
  std::string failure_;
  mutable std::string failureSeen_;
  std::thread reader_;
};
}  // namespace

std::unique_ptr<AudioSource> OpenPulseSource(const std::string& address, uint32_t sampleRate, std::string& error) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    error = address + ": cannot pass the recording on (" + std::strerror(errno) + ")";
    return nullptr;
  }
  std::unique_ptr<AudioSource> raw = AudioSource::OpenRaw(fds[0], address, sampleRate, error);
  pa_simple* stream = raw ? OpenPulseStream(address, PulseDirection::Recording, sampleRate, StreamName,
                                            RecordingFragmentMs, error)
                          : nullptr;
  if (!stream) {
    ::close(fds[0]);
    ::close(fds[1]);
    return nullptr;
  }
  return std::make_unique<PulseSource>(address, stream, sampleRate, fds[0], fds[1], std::move(raw));
}

}  // namespace pc
