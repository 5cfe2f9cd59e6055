#include "pc/modem/recent_audio.h"

#include <algorithm>
#include <cmath>

namespace pc {
namespace {
// The sources' scale, so that 16-bit audio is recorded as it came.
constexpr float FullScale = 32768.0f;
constexpr long Lowest = -32768, Highest = 32767;
}  // namespace

int16_t RecentAudio::ToPcm16(float sample) {
  return static_cast<int16_t>(std::clamp(std::lrint(sample * FullScale), Lowest, Highest));
}

void RecentAudio::Push(const float* samples, size_t count) {
  if (ring_.empty()) return;
  // Of a block longer than the ring, only its end is kept.
  if (count > ring_.size()) {
    end_ += count - ring_.size();
    samples += count - ring_.size();
    count = ring_.size();
  }
  for (size_t i = 0; i < count; ++i) ring_[(end_ + i) % ring_.size()] = ToPcm16(samples[i]);
  end_ += count;
}

void RecentAudio::CopyOut(uint64_t from, uint64_t to, std::vector<int16_t>& out) const {
  from = std::max(from, Begin());
  to = std::min(to, end_);
  for (uint64_t i = from; i < to; ++i) out.push_back(ring_[i % ring_.size()]);
}

}  // namespace pc
