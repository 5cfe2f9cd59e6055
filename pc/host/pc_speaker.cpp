/*
 * Turns gate and divisor changes into level steps on a recorder. Update ends the old tone and
 * restarts the wave at its high half, while Play draws a running tone further and renders it. Both
 * go on from nextHalf_, so no half period is drawn twice.
 */
#include "pc/host/pc_speaker.h"

#include <cmath>

#include "platform/pit.h"

namespace pc {
namespace {
constexpr float SpeakerLevel = 0.5f;
}

void PcSpeaker::Record(std::unique_ptr<SampleSink> sink) {
  recorder_ = std::make_unique<LevelRecorder>(std::move(sink), DefaultSoundRate);
  recorder_->onFailure = [this](const std::string& message) {
    if (onFailure) onFailure(message);
  };
}

bool PcSpeaker::Update(uint64_t now, bool on, uint32_t divisor) {
  if (on == on_ && (!on || divisor == divisor_)) return false;
  if (on_ && recorder_) {
    DrawUntil(now);
    recorder_->SetLevel(now, 0.0f);
  }
  on_ = on;
  divisor_ = divisor;
  nextHalf_ = static_cast<double>(now);
  high_ = true;
  return true;
}

double PcSpeaker::FrequencyHz() const { return on_ ? static_cast<double>(Pit::ClockHz) / divisor_ : 0.0; }

void PcSpeaker::Play(uint64_t now) {
  if (!recorder_) return;
  if (on_) DrawUntil(now);
  recorder_->RenderTo(now);
}

void PcSpeaker::DrawUntil(uint64_t now) {
  const double half = divisor_ / 2.0;
  // The position stays fractional and is rounded per edge, so odd divisors do not drift: 1193 from
  // clock 0 gives edges at 0, 597 and 1193.
  for (; nextHalf_ < static_cast<double>(now); nextHalf_ += half, high_ = !high_)
    recorder_->SetLevel(static_cast<uint64_t>(std::llround(nextHalf_)), high_ ? SpeakerLevel : -SpeakerLevel);
}

bool PcSpeaker::Finish(uint64_t now) {
  const bool silenced = Update(now, false, divisor_);
  if (recorder_) recorder_->Close(now);
  recorder_.reset();
  return silenced;
}

}  // namespace pc
