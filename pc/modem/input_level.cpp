#include "pc/modem/input_level.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/pit.h"

namespace pc {
namespace {
constexpr uint64_t ClocksPerSecond = Pit::ClockHz;
constexpr double SteadyClocks = InputLevelMeter::ToneMinimumSeconds * ClocksPerSecond;
}  // namespace

double LevelSecond::PeakDbfs() const {
  return peak > 0 ? 20 * std::log10(static_cast<double>(peak)) : -std::numeric_limits<double>::infinity();
}

InputLevelMeter::InputLevelMeter(uint32_t sampleRate, const ToneSet& tones) : rate_(sampleRate) {
  for (uint8_t row = 1; row <= tones.rows; ++row) {
    const double hz = static_cast<double>(ClocksPerSecond) / tones.periodClocks[row];
    lowestHz_ = row == 1 ? hz : std::min(lowestHz_, hz);
    highestHz_ = std::max(highestHz_, hz);
  }
  lowestHz_ *= 1 - BandMargin;
  highestHz_ *= 1 + BandMargin;
}

LevelSecond& InputLevelMeter::SecondAt(uint64_t second) {
  while (firstSecond_ + seconds_.size() <= second) {
    LevelSecond fresh;
    fresh.second = firstSecond_ + seconds_.size();
    seconds_.push_back(fresh);
  }
  return seconds_[second - firstSecond_];
}

void InputLevelMeter::Samples(const float* samples, size_t count) {
  while (count > 0) {
    const uint64_t second = samples_ / rate_;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, (second + 1) * rate_ - samples_));
    float peak = 0;
    for (size_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(samples[i]));
    if (second >= firstSecond_) {
      LevelSecond& s = SecondAt(second);
      s.peak = std::max(s.peak, peak);
    }
    samples += n;
    count -= n;
    samples_ += n;
  }
}

// A cycle is two edges on: its length against the cycle before tells a steady tone from noise.
void InputLevelMeter::Edge(uint64_t clock) {
  if (edgesSeen_ >= 2) {
    const uint64_t cycle = clock - edgeBefore_;
    const double hz = cycle > 0 ? static_cast<double>(ClocksPerSecond) / static_cast<double>(cycle) : 0;
    const bool even = lastCycle_ != 0 && std::fabs(static_cast<double>(cycle) - static_cast<double>(lastCycle_)) <=
                                             SteadyRatio * static_cast<double>(lastCycle_);
    const bool inBand = hz >= lowestHz_ && hz <= highestHz_;
    if (!even || !inBand) {
      steady_ = inBand;
      steadySince_ = edgeBefore_;
      runEdges_ = 2;
    } else {
      ++runEdges_;
    }
    lastCycle_ = cycle;
    const uint64_t run = clock - steadySince_;
    if (steady_ && static_cast<double>(run) >= SteadyClocks && clock / ClocksPerSecond >= firstSecond_) {
      LevelSecond& s = SecondAt(clock / ClocksPerSecond);
      if (run > s.toneRunClocks) {
        // Two edges make a cycle.
        s.tone = true;
        s.toneRunClocks = run;
        s.toneHz = static_cast<double>(ClocksPerSecond) * runEdges_ / 2 / static_cast<double>(run);
      }
    }
  }
  edgeBefore_ = lastEdge_;
  lastEdge_ = clock;
  ++edgesSeen_;
}

bool InputLevelMeter::TakeSecond(uint64_t clock, LevelSecond& second) {
  // Only seconds that held audio: the run goes on a while after a file's end.
  if (firstSecond_ * rate_ >= samples_ || (firstSecond_ + 1) * ClocksPerSecond > clock) return false;
  second = SecondAt(firstSecond_);
  seconds_.pop_front();
  ++firstSecond_;
  return true;
}

}  // namespace pc
