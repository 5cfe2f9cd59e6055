#pragma once
// A line's level over virtual time (TxD, the speaker), rendered as 16-bit mono samples
// into a sample sink: a WAV file or a live stream.
// Each output sample is the mean level over its own span of time (area sampling), so a
// square wave of any frequency keeps its exact period on average.
#include <cstdint>
#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "pc/host/failure_report.h"
#include "pc/host/sample_sink.h"

namespace pc {

constexpr uint32_t DefaultSoundRate = 48000;

class LevelRecorder {
 public:
  // Creates the WAV file; on failure ok() is false and error holds a one-line message.
  LevelRecorder(const std::string& path, uint32_t sampleRate, std::string& error);
  // Renders into an open sink.
  LevelRecorder(std::unique_ptr<SampleSink> sink, uint32_t sampleRate);
  ~LevelRecorder();  // closes at the last level change if Close was not called
  LevelRecorder(const LevelRecorder&) = delete;
  LevelRecorder& operator=(const LevelRecorder&) = delete;

  bool ok() const { return error_.empty(); }
  // Whether the samples are played as they come, so the time between changes must be
  // rendered as it runs (RenderTo).
  bool live() const { return sink_ && sink_->Live(); }
  // A write that failed after opening (a full disk); rendering stops there.
  const std::string& Error() const { return error_; }

  // The level (-1..1, 0 is off) from this timer clock on. The level is 0 until the first
  // call. Clocks ascend; one earlier than the last change counts as at the last change.
  void SetLevel(uint64_t clock, float level);
  // Renders the current level up to `clock` and hands every whole sample to the sink.
  void RenderTo(uint64_t clock);
  // Timer clocks until what was handed to the sink so far is heard; 0 for a file.
  uint64_t PlayDelayClocks();
  // Renders up to endClock and closes the sink; later calls do nothing.
  void Close(uint64_t endClock);
  // Told once, with Error(), when a write or the close of the sink fails.
  FailureReport onFailure;

 private:
  void Fail(const std::string& message);
  void RenderUntil(uint64_t clock);
  void Emit(double value);
  void FlushBuffer();

  std::unique_ptr<SampleSink> sink_;
  uint32_t sampleRate_;
  double level_ = 0;
  uint64_t levelSince_ = 0;  // timer clock of the last level change
  // Time in timer clocks times the sample rate, so sample k spans exactly
  // [k * 1193180, (k + 1) * 1193180) and no rounding ever creeps in.
  uint64_t renderedTo_ = 0;
  double partialArea_ = 0;  // level times span within the sample being rendered
  std::vector<int16_t> buffer_;
  std::string error_;
};

}  // namespace pc
