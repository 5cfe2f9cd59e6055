// Area-sampled rendering of a line's level into a sample sink.
#include "pc/host/level_recorder.h"

#include <cmath>

#include "pc/host/wav_file_sink.h"
#include "platform/pit.h"

namespace pc {
namespace {
constexpr uint64_t TimerClocksPerSecond = Pit::ClockHz;
constexpr double PcmFullScale = 32767.0;
constexpr size_t BufferSamples = 8192;
}  // namespace

LevelRecorder::LevelRecorder(const std::string& path, uint32_t sampleRate, std::string& error)
    : sampleRate_(sampleRate) {
  sink_ = OpenWavFileSink(path, sampleRate, error);
  if (!sink_) error_ = error;
  buffer_.reserve(BufferSamples);
}

LevelRecorder::LevelRecorder(std::unique_ptr<SampleSink> sink, uint32_t sampleRate)
    : sink_(std::move(sink)), sampleRate_(sampleRate) {
  buffer_.reserve(BufferSamples);
}

LevelRecorder::~LevelRecorder() { Close(levelSince_); }

void LevelRecorder::SetLevel(uint64_t clock, float level) {
  if (!sink_) return;
  if (clock < levelSince_) clock = levelSince_;
  // The time up to the change belongs to the old level, so it is rendered before level_ is
  // replaced.
  RenderUntil(clock);
  level_ = level > 1.0f ? 1.0 : level < -1.0f ? -1.0 : level;
  levelSince_ = clock;
}

void LevelRecorder::RenderTo(uint64_t clock) {
  if (!sink_) return;
  RenderUntil(clock);
  FlushBuffer();
}

uint64_t LevelRecorder::PlayDelayClocks() {
  constexpr uint64_t MicrosecondsPerSecond = 1000000;
  return sink_ ? sink_->PlayDelayMicroseconds() * TimerClocksPerSecond / MicrosecondsPerSecond : 0;
}

void LevelRecorder::Close(uint64_t endClock) {
  if (!sink_) return;
  RenderUntil(endClock > levelSince_ ? endClock : levelSince_);
  // The last, partly covered sample is the mean over the part that was played.
  uint64_t covered = renderedTo_ % TimerClocksPerSecond;
  // Dividing by the covered part instead of a whole sample keeps the level: half a sample at 0.5
  // ends as 0.5, not as 0.25.
  if (covered != 0) Emit(partialArea_ / static_cast<double>(covered));
  FlushBuffer();
  std::string error;
  if (!sink_->Close(error)) Fail(error);
  sink_.reset();
}

void LevelRecorder::Fail(const std::string& message) {
  // Only the first failure is kept and told. A non-empty error_ also stops the loop in RenderUntil
  // and makes FlushBuffer discard its samples.
  if (!error_.empty()) return;
  error_ = message;
  if (onFailure) onFailure(error_);
}

void LevelRecorder::RenderUntil(uint64_t clock) {
  // In these units a clock is sampleRate_ wide and a sample is TimerClocksPerSecond wide. At 48000
  // Hz, 1193180 clocks give a target of 57272640000, exactly 48000 samples.
  const uint64_t target = clock * sampleRate_;
  while (renderedTo_ < target && error_.empty()) {
    uint64_t into = renderedTo_ % TimerClocksPerSecond;
    // A whole sample at one level needs no area. The test on `into` keeps a sample already begun
    // out of this path, since its earlier part may have had another level.
    if (into == 0 && target - renderedTo_ >= TimerClocksPerSecond) {
      Emit(level_);
      renderedTo_ += TimerClocksPerSecond;
      continue;
    }
    uint64_t sampleEnd = renderedTo_ - into + TimerClocksPerSecond;
    uint64_t until = target < sampleEnd ? target : sampleEnd;
    // At 48000 Hz, a level of 0.5 over a sample's first 10 clocks adds 240000, and -0.5 over the
    // remaining 713180 units adds -356590. The mean is about -0.098, which Emit stores as -3202.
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
  std::string error;
  if (!sink_->Write(buffer_.data(), buffer_.size(), error)) Fail(error);
  buffer_.clear();
}

}  // namespace pc
