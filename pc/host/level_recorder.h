#pragma once
// A line's level over virtual time (TxD, the speaker), rendered into a 16-bit mono PCM
// WAV file (format 1).
// Each output sample is the mean level over its own span of time (area sampling), so a
// square wave of any frequency keeps its exact period on average.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct sf_private_tag;  // libsndfile's SNDFILE

namespace pc {

constexpr uint32_t DefaultSoundRate = 48000;

class LevelRecorder {
 public:
  // Creates the file; on failure ok() is false and error holds a one-line message.
  LevelRecorder(const std::string& path, uint32_t sampleRate, std::string& error);
  ~LevelRecorder();  // closes at the last level change if Close was not called
  LevelRecorder(const LevelRecorder&) = delete;
  LevelRecorder& operator=(const LevelRecorder&) = delete;

  bool ok() const { return error_.empty(); }
  // A write that failed after opening (a full disk); rendering stops there.
  const std::string& Error() const { return error_; }

  // The level (-1..1, 0 is off) from this timer clock on. The level is 0 until the first
  // call. Clocks ascend; one earlier than the last change counts as at the last change.
  void SetLevel(uint64_t clock, float level);
  // Renders up to endClock and closes the file; later calls do nothing.
  void Close(uint64_t endClock);
  // Told once, with Error(), when a write or the close of the file fails.
  std::function<void(const std::string& message)> onFailure;

 private:
  void Fail(const std::string& message);
  void RenderUntil(uint64_t clock);
  void Emit(double value);
  void FlushBuffer();

  std::string path_;
  sf_private_tag* file_ = nullptr;
  uint32_t sampleRate_;
  double level_ = 0;
  uint64_t levelSince_ = 0;  // timer clock of the last level change
  // Time in timer clocks times the sample rate, so sample k spans exactly
  // [k * 1193180, (k + 1) * 1193180) and no rounding ever creeps in.
  uint64_t renderedTo_ = 0;
  double partialArea_ = 0;  // level times span within the sample being rendered
  std::vector<int16_t> buffer_;
  uint64_t written_ = 0;  // samples in the file
  std::string error_;
};

}  // namespace pc
