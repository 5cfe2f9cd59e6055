#include "pc/host/pc_speaker.h"

#include <cmath>

#include "platform/pit.h"

namespace pc {
namespace {
constexpr float SpeakerLevel = 0.5f;
}

bool PcSpeaker::Record(const std::string& path, std::string& error) {
  recorder_ = std::make_unique<LevelRecorder>(path, DefaultSoundRate, error);
  recorder_->onFailure = [this](const std::string& message) {
    if (onFailure) onFailure(message);
  };
  return recorder_->ok();
}

void PcSpeaker::Update(uint64_t now, bool on, uint32_t divisor) {
  if (on == on_ && (!on || divisor == divisor_)) return;
  if (on_ && recorder_) {
    double half = divisor_ / 2.0;
    bool high = true;
    for (double t = static_cast<double>(since_); t < static_cast<double>(now); t += half, high = !high)
      recorder_->SetLevel(static_cast<uint64_t>(std::llround(t)), high ? SpeakerLevel : -SpeakerLevel);
    recorder_->SetLevel(now, 0.0f);
  }
  on_ = on;
  divisor_ = divisor;
  since_ = now;
  const double frequencyHz = on ? static_cast<double>(Pit::ClockHz) / divisor : 0.0;
  if (on) trace_.Line(now, "SPEAKER on %.1f Hz", frequencyHz);
  else trace_.Line(now, "SPEAKER off");
  changes_.SpeakerChanged(now, on, frequencyHz);
}

void PcSpeaker::Finish(uint64_t now) {
  Update(now, false, divisor_);
  if (recorder_) recorder_->Close(now);
  recorder_.reset();
}

}  // namespace pc
