#pragma once
// The PC speaker: timer channel 2's square wave while port 61h lets it through, drawn
// into a sample sink (a sound file or a live stream).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pc/host/failure_report.h"
#include "pc/host/level_recorder.h"

namespace pc {

class PcSpeaker {
 public:
  // Draws the speaker into `sink` from now on.
  void Record(std::unique_ptr<SampleSink> sink);
  // The gate and channel 2's divisor as they are at `now`; true when the sound changed
  // (on or off, or another frequency).
  bool Update(uint64_t now, bool on, uint32_t divisor);
  bool on() const { return on_; }
  // The frequency sounding, 0 while silent.
  double FrequencyHz() const;
  // Whether the sound is played live, so it must be rendered as the time runs (Play).
  bool live() const { return recorder_ && recorder_->live(); }
  // Renders the speaker up to `now`, the square wave of a tone that is still on included.
  void Play(uint64_t now);
  // Silences the speaker and closes its sink; true when that silenced a sound.
  bool Finish(uint64_t now);
  // Told once when writing the sound fails.
  FailureReport onFailure;

 private:
  void DrawUntil(uint64_t now);

  std::unique_ptr<LevelRecorder> recorder_;
  bool on_ = false;
  uint32_t divisor_ = 0;
  double nextHalf_ = 0;  // timer clock where the square wave's next half period starts
  bool high_ = true;     // which half that is
};

}  // namespace pc
