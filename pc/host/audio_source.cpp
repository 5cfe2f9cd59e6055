// Audio sources for the modem: sound files through libsndfile, raw s16le from a stream.
#include "pc/host/audio_source.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pc {
namespace {

constexpr const char* StandardInputName = "standard input";
constexpr float FullScale = 32768.0f;  // s16 to -1..1, the same scaling libsndfile uses
constexpr size_t RawSampleBytes = 2;

// A RIFF/WAVE data chunk of this size or more was written by a program that could not
// seek back to fill in the length (a pipe): its length is unknown, not wrong.
constexpr uint32_t UnknownWaveDataSize = 0x7FFFF000;

uint32_t LittleEndian32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t LittleEndian16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

float ToUnitRange(float v) {
  if (!std::isfinite(v)) return 0.0f;
  if (v > 1.0f) return 1.0f;
  if (v < -1.0f) return -1.0f;
  return v;
}

// libsndfile quietly shortens a WAV whose data chunk runs past the end of the file; the
// frame count its header promised tells the truncation apart from a short recording.
// Returns 0 when the header gives no usable count.
uint64_t DeclaredWaveFrames(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  unsigned char riff[12];
  uint64_t frames = 0;
  uint16_t blockAlign = 0;
  if (std::fread(riff, 1, sizeof riff, f) == sizeof riff && std::memcmp(riff, "RIFF", 4) == 0 &&
      std::memcmp(riff + 8, "WAVE", 4) == 0) {
    unsigned char chunk[8];
    while (std::fread(chunk, 1, sizeof chunk, f) == sizeof chunk) {
      uint32_t size = LittleEndian32(chunk + 4);
      if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
        unsigned char fmt[16];
        if (std::fread(fmt, 1, sizeof fmt, f) != sizeof fmt) break;
        blockAlign = LittleEndian16(fmt + 12);
        size -= sizeof fmt;
      } else if (std::memcmp(chunk, "data", 4) == 0) {
        if (blockAlign != 0 && size != 0 && size < UnknownWaveDataSize) frames = size / blockAlign;
        break;
      }
      long skip = static_cast<long>(size) + (size & 1);  // chunks are padded to even length
      if (std::fseek(f, skip, SEEK_CUR) != 0) break;
    }
  }
  std::fclose(f);
  return frames;
}

// Integer and companded samples, which libsndfile scales into -1..1; floating-point ones
// may hold anything.
bool IntegerSamples(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_PCM_16: case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW:
      return true;
    default:
      return false;
  }
}

// 16-bit samples stored little-endian, as WAV files hold them, on a little-endian host.
bool LittleEndianPcm16(int format) {
  const int major = format & SF_FORMAT_TYPEMASK;
  const int endian = format & SF_FORMAT_ENDMASK;
  return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 && (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) &&
         (endian == SF_ENDIAN_FILE || endian == SF_ENDIAN_LITTLE) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
}

// Zeros convert to +0 like any other sample: one vectorised pass, no test for quiet runs.
[[gnu::target_clones("avx2", "default")]] void ScalePcm16(const int16_t* pcm, size_t count, float* out) {
  constexpr float Scale = 1.0f / FullScale;
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(pcm[i]) * Scale;
}

class SoundFileSource : public AudioSource {
 public:
  SoundFileSource(std::string path, SNDFILE* file, const SF_INFO& info, uint64_t expectedFrames, bool regularFile,
                  uint32_t channel)
      : path_(std::move(path)), file_(file), info_(info), expectedFrames_(expectedFrames), regularFile_(regularFile),
        channel_(channel) {}
  ~SoundFileSource() override { sf_close(file_); }

  uint32_t SampleRate() const override { return static_cast<uint32_t>(info_.samplerate); }
  const std::string& Error() const override { return error_; }
  bool MayWait() const override { return !regularFile_; }

  size_t Read(float* frames, size_t maxFrames) override {
    if (ended_ || maxFrames == 0) return 0;
    size_t channels = static_cast<size_t>(info_.channels);
    sf_count_t got;
    if (channels == 1 && LittleEndianPcm16(info_.format)) {
      // The samples as the file stores them, in one read of the whole block, and scaled
      // here as libsndfile scales them (by 2^-15, exactly).
      pcm16_.resize(maxFrames);
      got = sf_read_raw(file_, pcm16_.data(), static_cast<sf_count_t>(maxFrames * sizeof(int16_t))) /
            static_cast<sf_count_t>(sizeof(int16_t));
      if (got > 0) ScalePcm16(pcm16_.data(), static_cast<size_t>(got), frames);
    } else if (channels == 1 && IntegerSamples(info_.format)) {
      // Mono integer samples arrive as -1..1 already: read them in place.
      got = sf_readf_float(file_, frames, static_cast<sf_count_t>(maxFrames));
    } else {
      interleaved_.resize(maxFrames * channels);
      got = sf_readf_float(file_, interleaved_.data(), static_cast<sf_count_t>(maxFrames));
      for (sf_count_t i = 0; i < got; ++i)
        frames[i] = ToUnitRange(interleaved_[static_cast<size_t>(i) * channels + channel_]);
    }
    if (got <= 0) {
      End();
      return 0;
    }
    framesRead_ += static_cast<uint64_t>(got);
    return static_cast<size_t>(got);
  }

 private:
  void End() {
    ended_ = true;
    bool failed = sf_error(file_) != SF_ERR_NO_ERROR;
    std::string cause = failed ? std::string(" (") + sf_strerror(file_) + ")" : "";
    if (expectedFrames_ != 0 && framesRead_ < expectedFrames_) {
      error_ = path_ + ": truncated: the audio data end after " + std::to_string(framesRead_) + " of " +
               std::to_string(expectedFrames_) + " samples" + cause;
    } else if (failed) {
      error_ = path_ + ": read error after " + std::to_string(framesRead_) + " samples" + cause;
    }
  }

  std::string path_;
  SNDFILE* file_;
  SF_INFO info_;
  uint64_t expectedFrames_;
  bool regularFile_;
  uint32_t channel_;
  uint64_t framesRead_ = 0;
  bool ended_ = false;
  std::vector<float> interleaved_;
  std::vector<int16_t> pcm16_;  // a block of 16-bit samples as the file holds them
  std::string error_;
};

// The end of the streams: the flag holds a break that came before a wait began, the
// pipe's byte wakes a wait that is under way (a signal before the wait interrupts nothing).
std::atomic<bool> StreamsEnded{false};
std::atomic<int> EndWakeFd{-1};
int EndWaitFd = -1;

void OpenEndPipe() {
  if (EndWaitFd >= 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  EndWaitFd = fds[0];
  EndWakeFd.store(fds[1]);
}

enum class Await { Bytes, Ended, TimedOut };

// Waits until `fd` has bytes, has ended or has failed (the read then tells which), the
// streams are ended, or `timeoutMs` have passed (-1: no limit).
Await AwaitBytes(int fd, int timeoutMs = -1) {
  for (;;) {
    if (StreamsEnded.load()) return Await::Ended;
    pollfd waits[2] = {{fd, POLLIN, 0}, {EndWaitFd, POLLIN, 0}};
    int n = poll(waits, EndWaitFd >= 0 ? 2 : 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return Await::TimedOut;
    if (n > 0 && waits[1].revents != 0) return Await::Ended;
    return Await::Bytes;
  }
}

class RawPcmSource : public AudioSource {
 public:
  RawPcmSource(int fd, std::string name, uint32_t rate, AudioChannel channel)
      : fd_(fd), name_(std::move(name)), rate_(rate), channel_(channel), frameBytes_(RawSampleBytes * channel.count) {
    OpenEndPipe();
  }

  uint32_t SampleRate() const override { return rate_; }
  const std::string& Error() const override { return error_; }
  bool MayWait() const override { return true; }
  bool AwaitAudio(int timeoutMs) override { return ended_ || AwaitBytes(fd_, timeoutMs) != Await::TimedOut; }

  // Blocks until at least one whole frame (a sample of every channel) is there (or the
  // stream ends), then takes what has arrived without waiting for more, so a live stream
  // is heard as it comes.
  size_t Read(float* frames, size_t maxFrames) override {
    if (ended_ || maxFrames == 0) return 0;
    bytes_.resize(std::max(maxFrames * frameBytes_, partial_.size() + frameBytes_));
    std::copy(partial_.begin(), partial_.end(), bytes_.begin());
    size_t have = partial_.size();
    partial_.clear();
    while (have < frameBytes_) {
      if (AwaitBytes(fd_) == Await::Ended) {
        ended_ = true;
        return 0;
      }
      ssize_t n = ::read(fd_, bytes_.data() + have, bytes_.size() - have);
      if (n > 0) {
        have += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno != EINTR) {
        error_ = name_ + ": " + std::strerror(errno);
      } else if (n == 0 && have != 0) {
        error_ = name_ + ": truncated: the audio ends in the middle of a sample";
      }
      // End of stream, an error, or a signal (the operator's break): the audio ends here.
      ended_ = true;
      return 0;
    }
    const size_t count = have / frameBytes_;
    partial_.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(count * frameBytes_),
                    bytes_.begin() + static_cast<std::ptrdiff_t>(have));
    const size_t offset = RawSampleBytes * channel_.index;
    for (size_t i = 0; i < count; ++i) {
      int16_t s = static_cast<int16_t>(LittleEndian16(&bytes_[i * frameBytes_ + offset]));
      frames[i] = static_cast<float>(s) / FullScale;
    }
    return count;
  }

 private:
  int fd_;
  std::string name_;
  uint32_t rate_;
  AudioChannel channel_;
  size_t frameBytes_;
  std::vector<unsigned char> partial_;  // the start of a frame whose rest has not come yet
  bool ended_ = false;
  std::vector<unsigned char> bytes_;
  std::string error_;
};

std::string RateTooLow(const std::string& name, uint64_t rate) {
  return name + ": sample rate " + std::to_string(rate) + " Hz is below the lowest usable " +
         std::to_string(LowestAudioRate) + " Hz";
}

}  // namespace

bool AudioSource::EndedByBreak() { return StreamsEnded.load(); }

void AudioSource::EndStreams() {
  StreamsEnded.store(true);
  const int wake = EndWakeFd.load();
  if (wake < 0) return;
  const int interruptedErrno = errno;  // the code the signal interrupted may be about to read it
  const char byte = 1;
  if (write(wake, &byte, 1) < 0) {
    // Full: a byte is there already.
  }
  errno = interruptedErrno;
}

AudioSource::~AudioSource() = default;

std::unique_ptr<AudioSource> AudioSource::OpenRaw(int fd, const std::string& name, uint32_t rate,
                                                  std::string& error, AudioChannel channel) {
  if (rate < LowestAudioRate) {
    error = RateTooLow(name, rate);
    return nullptr;
  }
  if (channel.count == 0 || channel.index >= channel.count) {
    error = name + ": no channel " + std::to_string(channel.index + 1) + " of " + std::to_string(channel.count);
    return nullptr;
  }
  return std::make_unique<RawPcmSource>(fd, name, rate, channel);
}

std::unique_ptr<AudioSource> AudioSource::Open(const std::string& path, uint32_t rawRate,
                                               std::string& error, AudioChannel channel) {
  if (path == "-") return OpenRaw(STDIN_FILENO, StandardInputName, rawRate, error, channel);

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    error = path + ": is a directory, not a sound file";
    return nullptr;
  }
  if (S_ISREG(st.st_mode) && st.st_size == 0) {
    error = path + ": the file is empty, not a sound file";
    return nullptr;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    error = path + ": not a sound file that can be read (" + sf_strerror(nullptr) + ")";
    return nullptr;
  }
  if (info.channels < 1) {
    sf_close(file);
    error = path + ": the sound file has no channels";
    return nullptr;
  }
  if (info.samplerate < static_cast<int>(LowestAudioRate)) {
    sf_close(file);
    error = RateTooLow(path, info.samplerate < 0 ? 0 : static_cast<uint64_t>(info.samplerate));
    return nullptr;
  }
  if (channel.index >= static_cast<uint32_t>(info.channels)) {
    sf_close(file);
    error = path + ": the sound file has " + std::to_string(info.channels) + (info.channels == 1 ? " channel" : " channels") +
            ", no channel " + std::to_string(channel.index + 1);
    return nullptr;
  }
  uint64_t expected = 0;
  int major = info.format & SF_FORMAT_TYPEMASK;
  if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) {
    expected = DeclaredWaveFrames(path);
  } else if (info.frames > 0 && info.frames < SF_COUNT_MAX) {
    expected = static_cast<uint64_t>(info.frames);
  }
  return std::make_unique<SoundFileSource>(path, file, info, expected, S_ISREG(st.st_mode), channel.index);
}

}  // namespace pc
