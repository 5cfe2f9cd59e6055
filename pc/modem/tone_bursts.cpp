#include "pc/modem/tone_bursts.h"

#include <algorithm>
#include <cmath>

#include "pc/modem/input_level.h"
#include "platform/pit.h"

namespace pc {
namespace {
constexpr double ClocksPerSecond = Pit::ClockHz;
constexpr uint64_t Clocks(double seconds) { return static_cast<uint64_t>(seconds * ClocksPerSecond); }
constexpr uint64_t SteadyClocks = Clocks(InputLevelMeter::ToneMinimumSeconds);
constexpr uint64_t GapClocks = Clocks(ToneBursts::BurstGapSeconds);
constexpr uint64_t UnderWayClocks = Clocks(ToneBursts::UnderWaySeconds);
constexpr uint64_t KeptClocks = Clocks(ToneBursts::KeptSeconds);
}  // namespace

ToneBursts::ToneBursts(const ToneSet& tones) {
  for (uint8_t row = 1; row <= tones.rows; ++row) {
    const double hz = ClocksPerSecond / tones.periodClocks[row];
    lowestHz_ = row == 1 ? hz : std::min(lowestHz_, hz);
    highestHz_ = std::max(highestHz_, hz);
  }
  lowestHz_ *= 1 - InputLevelMeter::BandMargin;
  highestHz_ *= 1 + InputLevelMeter::BandMargin;
}

// A cycle is two edges on; it continues a run when it lies within the level meter's
// steady ratio of the cycle before, in the tone set's band.
void ToneBursts::Edge(uint64_t clock) {
  if (edgesSeen_ >= 2) {
    const uint64_t cycle = clock - edgeBefore_;
    const double hz = cycle > 0 ? ClocksPerSecond / static_cast<double>(cycle) : 0;
    const bool even = lastCycle_ != 0 && std::fabs(static_cast<double>(cycle) - static_cast<double>(lastCycle_)) <=
                                             InputLevelMeter::SteadyRatio * static_cast<double>(lastCycle_);
    if (!even || !(hz >= lowestHz_ && hz <= highestHz_)) {
      inBand_ = hz >= lowestHz_ && hz <= highestHz_;
      runStart_ = edgeBefore_;
    }
    lastCycle_ = cycle;
    if (inBand_ && clock - runStart_ >= SteadyClocks) Steady(runStart_, clock);
  }
  edgeBefore_ = lastEdge_;
  lastEdge_ = clock;
  ++edgesSeen_;
}

void ToneBursts::Steady(uint64_t since, uint64_t until) {
  if (!bursts_.empty() && since <= bursts_.back().last + GapClocks) {
    bursts_.back().last = until;
  } else {
    bursts_.push_back({since, until});
  }
  while (bursts_.size() > 1 && bursts_.front().last + KeptClocks < until) bursts_.pop_front();
}

bool ToneBursts::FirstToneBefore(uint64_t clock, uint64_t& firstTone) const {
  for (auto burst = bursts_.rbegin(); burst != bursts_.rend(); ++burst) {
    if (burst->last + UnderWayClocks <= clock) {
      firstTone = burst->first;
      return true;
    }
  }
  return false;
}

}  // namespace pc
