#include "pc/modem/row_period_edges.h"

#include <cmath>

#include "codec/tone_classifier.h"
#include "codec/tone_sets.h"
#include "platform/pit.h"

namespace pc {
namespace {
static_assert(ReceiverClockHz == Pit::ClockHz, "the tone sets' periods are in the 8253's clocks");
constexpr double TimerClocksPerSecond = Pit::ClockHz;
constexpr double EdgesPerCycle = 2;
constexpr int CrossingsForACycle = 3;
// The program closes a call two to three ticks (110 to 165 ms) after its last character.
// A tone out of the quiet is decided some 16 ms sooner than one after another tone; with
// tones longer than ZVEI's 70 ms that would bring the second character near those two
// ticks, so out of the quiet the wave starts later, by as much as the tone is longer
// than 70 ms, up to the 16 ms.
constexpr double QuietClocks = 3 * Pit::ClocksPerTick;  // the program's vote has started afresh
constexpr double EvenToneMs = 70;
constexpr double OutOfQuietLeadMs = 16;
constexpr double ClocksPerMs = TimerClocksPerSecond / 1000;
}  // namespace

RowPeriodEdges::RowPeriodEdges(const ToneSet& heard, const ToneSet& program, uint32_t sampleRate, uint32_t decimation)
    : heard_(heard), program_(program), active_(&heard != &program), sampleRate_(sampleRate), decimation_(decimation) {
  const double longer = heard.durations.shortMs - EvenToneMs;
  outOfQuietDelay_ = (longer <= 0 ? 0 : longer < OutOfQuietLeadMs ? longer : OutOfQuietLeadMs) * ClocksPerMs;
  for (uint8_t row = 1; row <= heard.rows; ++row) {
    const uint8_t programRow = program.RowOf(heard.chars[row]);
    periodClocks_[row] = programRow == NoTone ? 0 : program.periodClocks[programRow];
  }
}

double RowPeriodEdges::ClockOf(uint64_t bankSample) const {
  return static_cast<double>(bankSample * decimation_) * TimerClocksPerSecond / sampleRate_;
}

bool RowPeriodEdges::InAnotherWindow(double cycle, uint16_t period) const {
  for (uint8_t row = 1; row <= program_.rows; ++row) {
    const uint16_t other = program_.periodClocks[row];
    if (other != period && std::fabs(cycle - other) <= PeriodTolerance) return true;
  }
  return false;
}

void RowPeriodEdges::Release() {
  following_ = false;
  crossingsSeen_ = 0;
}

void RowPeriodEdges::Follow(uint8_t row, uint64_t blockStart, int count, PhaseEdges& crossings, double sideScale) {
  for (uint64_t clock; crossings.PopEdge(clock);) {
    if (crossingsSeen_ >= 2) cycle_ = static_cast<double>(clock - crossings_[0]);
    crossings_[0] = crossings_[1];
    crossings_[1] = clock;
    if (crossingsSeen_ < CrossingsForACycle) ++crossingsSeen_;
  }
  const uint16_t period = PeriodClocks(row);
  if (period == 0 || crossingsSeen_ < CrossingsForACycle) return;
  // A cycle that would fall outside the program's window of the row is none of the row's:
  // scaled, it might fall in a neighbour's. Through a side resonator, a cycle that the
  // program would take as it comes for another row's (a 'J' 1.5 % high is a '9' 1.2 Hz
  // less than 1.5 % low) is either row's: DSR holds.
  const double unscaled = cycle_ * period / heard_.periodClocks[row];
  const double cycle = unscaled * sideScale;
  const bool othersToo = sideScale != 1 && InAnotherWindow(unscaled, period);
  if (othersToo || cycle < period - PeriodTolerance || cycle > period + PeriodTolerance) {
    following_ = false;
    return;
  }
  const double half = cycle / EdgesPerCycle;
  if (!following_) {
    nextEdge_ = static_cast<double>(crossings_[1]);
    if (nextEdge_ - lastEdge_ > QuietClocks) nextEdge_ += outOfQuietDelay_;
  }
  following_ = true;
  const double end = ClockOf(blockStart + static_cast<uint64_t>(count));
  for (; nextEdge_ < end; nextEdge_ += half) {
    edges_.Push(static_cast<uint64_t>(nextEdge_ + 0.5));
    lastEdge_ = nextEdge_;
  }
}

}  // namespace pc
