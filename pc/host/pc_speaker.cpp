/*
 * Turns changes of a tone's gate and divisor into timed level changes on a recorder, trace lines
 * and watcher calls. A change first draws the old tone up to its own clock, so times must not run
 * backwards. Without a recorder, changes are still traced and passed on.
 */
#include "pc/host/pc_speaker.h"

#include <cmath>

#include "pc/host/sound_output.h"
#include "platform/pit.h"

namespace pc {
namespace {
constexpr float SpeakerLevel = 0.5f;
constexpr const char StreamName[] = "PC speaker";
}

bool PcSpeaker::Record(const std::string& path, std::string& error) {
  std::unique_ptr<SampleSink> sink = OpenSoundOutput(path, DefaultSoundRate, StreamName, error);
  if (!sink) return false;
  recorder_ = std::make_unique<LevelRecorder>(std::move(sink), DefaultSoundRate);
  recorder_->onFailure = [this](const std::string& message) {
    if (onFailure) onFailure(message);
  };
  return true;
}

void PcSpeaker::Update(uint64_t now, bool on, uint32_t divisor) {
  // A new divisor while the speaker stays off is ignored; the next turn-on brings its own.
  if (on == on_ && (!on || divisor == divisor_)) return;
  if (on_ && recorder_) {
    DrawUntil(now);
    recorder_->SetLevel(now, 0.0f);
  }
  on_ = on;
  divisor_ = divisor;
  nextHalf_ = static_cast<double>(now);
  high_ = true;
  const double frequencyHz = on ? static_cast<double>(Pit::ClockHz) / divisor : 0.0;
  if (on) trace_.Line(now, "SPEAKER on %.1f Hz", frequencyHz);
  else trace_.Line(now, "SPEAKER off");
  changes_.SpeakerChanged(now, on, frequencyHz);
}

void PcSpeaker::Play(uint64_t now) {
  if (!recorder_) return;
  if (on_) DrawUntil(now);
  recorder_->RenderTo(now);
}

void PcSpeaker::DrawUntil(uint64_t now) {
  const double half = divisor_ / 2.0;
  // Rounding only the drawn clock keeps the period exact: divisor 3 from clock 0 puts edges at 0,
  // 2, 3 and 5.
  for (; nextHalf_ < static_cast<double>(now); nextHalf_ += half, high_ = !high_)
    recorder_->SetLevel(static_cast<uint64_t>(std::llround(nextHalf_)), high_ ? SpeakerLevel : -SpeakerLevel);
}

void PcSpeaker::Finish(uint64_t now) {
  Update(now, false, divisor_);
  if (recorder_) recorder_->Close(now);
  recorder_.reset();
}

}  // namespace pc
