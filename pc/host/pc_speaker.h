#pragma once
// The PC speaker: timer channel 2's square wave while port 61h lets it through, drawn
// into a sound file or played live, noted in the trace and told to the output watchers.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pc/host/level_recorder.h"
#include "pc/machine/output_changes.h"
#include "pc/machine/trace.h"

namespace pc {

class PcSpeaker {
 public:
  PcSpeaker(Trace& trace, OutputChanges& changes) : trace_(trace), changes_(changes) {}
  // Draws the speaker into a WAV file or a live stream ("pulse[:SINK]") from now on;
  // false with `error` set when it cannot.
  bool Record(const std::string& path, std::string& error);
  // The gate and channel 2's divisor as they are at `now`.
  void Update(uint64_t now, bool on, uint32_t divisor);
  // Whether the sound is played live, so it must be rendered as the time runs (Play).
  bool live() const { return recorder_ && recorder_->live(); }
  // Renders the speaker up to `now`, the square wave of a tone that is still on included.
  void Play(uint64_t now);
  // Silences the speaker and closes its sound file.
  void Finish(uint64_t now);
  // Told once when writing the sound file fails.
  std::function<void(const std::string& message)> onFailure;

 private:
  void DrawUntil(uint64_t now);

  Trace& trace_;
  OutputChanges& changes_;
  std::unique_ptr<LevelRecorder> recorder_;
  bool on_ = false;
  uint32_t divisor_ = 0;
  double nextHalf_ = 0;  // timer clock where the square wave's next half period starts
  bool high_ = true;     // which half that is
};

}  // namespace pc
