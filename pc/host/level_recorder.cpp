// Area-sampled rendering of a line's level into a WAV file.
#include "pc/host/level_recorder.h"

#include <sndfile.h>

#include <cmath>

#include "platform/pit.h"

namespace pc {
namespace {
constexpr uint64_t TimerClocksPerSecond = Pit::ClockHz;
// A RIFF file counts its bytes in 32 bits: at 48 kHz about 12 hours of 16-bit samples.
constexpr uint64_t MostSamples = (0xFFFFFFFFull - 1024) / sizeof(int16_t);
constexpr double PcmFullScale = 32767.0;
constexpr size_t BufferSamples = 8192;
}  // namespace

LevelRecorder::LevelRecorder(const std::string& path, uint32_t sampleRate, std::string& error)
    : path_(path), sampleRate_(sampleRate) {
  if (sampleRate == 0) {
    error = error_ = path + ": cannot write a sound file at 0 Hz";
    return;
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(sampleRate);
  info.channels = 1;
  // The plain PCM wave (format 1) that every tool reads.
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  file_ = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file_) {
    error = error_ = path + ": cannot write the sound file (" + sf_strerror(nullptr) + ")";
    return;
  }
  buffer_.reserve(BufferSamples);
}

LevelRecorder::~LevelRecorder() { Close(levelSince_); }

void LevelRecorder::SetLevel(uint64_t clock, float level) {
  if (!file_) return;
  if (clock < levelSince_) clock = levelSince_;
  RenderUntil(clock);
  level_ = level > 1.0f ? 1.0 : level < -1.0f ? -1.0 : level;
  levelSince_ = clock;
}

void LevelRecorder::Close(uint64_t endClock) {
  if (!file_) return;
  RenderUntil(endClock > levelSince_ ? endClock : levelSince_);
  // The last, partly covered sample is the mean over the part that was played.
  uint64_t covered = renderedTo_ % TimerClocksPerSecond;
  if (covered != 0) Emit(partialArea_ / static_cast<double>(covered));
  FlushBuffer();
  if (sf_close(file_) != 0) Fail(path_ + ": closing the sound file failed (" + sf_strerror(nullptr) + ")");
  file_ = nullptr;
}

void LevelRecorder::Fail(const std::string& message) {
  if (!error_.empty()) return;
  error_ = message;
  if (onFailure) onFailure(error_);
}

void LevelRecorder::RenderUntil(uint64_t clock) {
  const uint64_t target = clock * sampleRate_;
  while (renderedTo_ < target && error_.empty()) {
    uint64_t into = renderedTo_ % TimerClocksPerSecond;
    if (into == 0 && target - renderedTo_ >= TimerClocksPerSecond) {
      Emit(level_);
      renderedTo_ += TimerClocksPerSecond;
      continue;
    }
    uint64_t sampleEnd = renderedTo_ - into + TimerClocksPerSecond;
    uint64_t until = target < sampleEnd ? target : sampleEnd;
    partialArea_ += level_ * static_cast<double>(until - renderedTo_);
    renderedTo_ = until;
    if (renderedTo_ == sampleEnd) {
      Emit(partialArea_ / TimerClocksPerSecond);
      partialArea_ = 0;
    }
  }
}

void LevelRecorder::Emit(double value) {
  double scaled = std::round(value * PcmFullScale);
  if (scaled > PcmFullScale) scaled = PcmFullScale;
  if (scaled < -PcmFullScale) scaled = -PcmFullScale;
  buffer_.push_back(static_cast<int16_t>(scaled));
  if (buffer_.size() == BufferSamples) FlushBuffer();
}

void LevelRecorder::FlushBuffer() {
  if (buffer_.empty() || !error_.empty()) {
    buffer_.clear();
    return;
  }
  if (written_ + buffer_.size() > MostSamples) {
    Fail(path_ + ": the sound file is full: a WAV file holds at most 4 GB");
    buffer_.clear();
    return;
  }
  written_ += buffer_.size();
  sf_count_t n = static_cast<sf_count_t>(buffer_.size());
  if (sf_write_short(file_, buffer_.data(), n) != n)
    Fail(path_ + ": writing the sound file failed (" + sf_strerror(file_) + ")");
  buffer_.clear();
}

}  // namespace pc
