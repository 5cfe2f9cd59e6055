#include "pc/modem/row_period_edges.h"

#include "platform/pit.h"

namespace pc {
namespace {
constexpr double TimerClocksPerSecond = Pit::ClockHz;
constexpr double EdgesPerCycle = 2;
}  // namespace

RowPeriodEdges::RowPeriodEdges(const ToneSet& heard, const ToneSet& program, uint32_t sampleRate, uint32_t decimation)
    : heard_(heard), active_(&heard != &program), sampleRate_(sampleRate), decimation_(decimation) {
  for (uint8_t row = 1; row <= heard.rows; ++row) {
    const uint8_t programRow = program.RowOf(heard.chars[row]);
    periodClocks_[row] = programRow == NoTone ? 0 : program.periodClocks[programRow];
  }
}

double RowPeriodEdges::ClockOf(uint64_t bankSample) const {
  return static_cast<double>(bankSample * decimation_) * TimerClocksPerSecond / sampleRate_;
}

void RowPeriodEdges::Follow(uint8_t row, uint64_t blockStart, int count) {
  const uint16_t period = PeriodClocks(row);
  if (period == 0) {
    following_ = false;
    return;
  }
  if (!following_) nextEdge_ = ClockOf(blockStart);
  following_ = true;
  const double end = ClockOf(blockStart + static_cast<uint64_t>(count));
  for (; nextEdge_ < end; nextEdge_ += period / EdgesPerCycle) edges_.push_back(static_cast<uint64_t>(nextEdge_ + 0.5));
}

}  // namespace pc
