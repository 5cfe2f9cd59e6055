#include "pc/modem/tone_gate.h"

#include <cmath>

namespace pc {

ToneGate::ToneGate(const double* hz, int count, double blocksPerSecond)
    : count_(count < RowLevels::MostRows ? count : RowLevels::MostRows),
      callBlocks_(static_cast<int>(std::lround(CallMs * blocksPerSecond / 1000))),
      blocksSinceOpen_(callBlocks_ + 1) {
  static_assert(RowLevels::MostRows <= 32, "a rival mask has a bit per row");
  for (int r = 0; r < count_; ++r) {
    yieldsTo_[r] = None;
    for (int other = 0; other < count_; ++other) {
      if (AreRivals(hz[r], hz[other])) rivals_[r] |= 1u << other;
      const double distance = hz[r] > hz[other] ? hz[r] - hz[other] : hz[other] - hz[r];
      if (!AreRivals(hz[r], hz[other]) && distance >= CloseDistanceHz) neighbours_[r] |= 1u << other;
      if (YieldsTo(hz[r], hz[other]) && (yieldsTo_[r] == None || hz[other] > hz[yieldsTo_[r]])) yieldsTo_[r] = other;
    }
  }
}

// The row that leads after this block, or None.
int ToneGate::Leading(const RowLevels& rows, float bandPower, bool& deep) const {
  const float* power = rows.power;
  const float strongest = rows.strongest;
  deep = false;
  if (!CouldLead(strongest, bandPower, OpeningPurity())) return None;
  int best = 0;
  while (best + 1 < count_ && power[best] != strongest) ++best;
  if (strongest < rows.peak[best] * PeakHoldRatio) return None;
  const bool inDeepNoise = InDeepNoise(rows, bandPower, best);
  if (!inDeepNoise && !CouldLead(strongest, bandPower)) return None;
  if (!BeatsRivals(rows, best, strongest, inDeepNoise ? DeepLeadRatio : LeadRatio, inDeepNoise)) return None;
  deep = inDeepNoise;
  const int lower = yieldsTo_[best];
  if (lower != None && strongest < power[lower] * MarginRatio) return lower;
  return best;
}

bool ToneGate::BeatsNeighbours(const RowLevels& rows, int r) const {
  const float beaten = rows.power[r] / static_cast<float>(NeighbourRatio);
  for (int other = 0; other < count_; ++other)
    if ((neighbours_[r] >> other & 1) && rows.power[other] > beaten) return false;
  return true;
}

// The cheap tests first: in noise, purity fails in most blocks.
bool ToneGate::CouldLead(float strongest, float bandPower, double purity) const {
  if (strongest < LowestLevel * LowestLevel / 4) return false;
  return !(2 * strongest < bandPower * static_cast<float>(purity));
}

bool ToneGate::InDeepNoise(const RowLevels& rows, float bandPower, int r) const {
  if (r == selected_ || rows.lane[r] != r) return false;
  if (!(2 * rows.power[r] < bandPower * static_cast<float>(NoisyShareRatio))) return false;
  const float own = rows.own[r], settled = rows.settled[r];
  return own < settled * static_cast<float>(RisingRatio) && !(own < settled * static_cast<float>(FallingRatio));
}

// Each rival row, by its own resonator, is under `power` by `ratio`.
bool ToneGate::BeatsRivals(const RowLevels& rows, int r, float power, double ratio, bool settled) const {
  const float beaten = power / static_cast<float>(ratio);
  for (int other = 0; other < count_; ++other) {
    if (!(rivals_[r] >> other & 1)) continue;
    const float rival = settled && rows.settled[other] < rows.own[other] ? rows.settled[other] : rows.own[other];
    if (rival > beaten) return false;
  }
  return true;
}

bool ToneGate::Holds(const RowLevels& rows, float bandPower, int r) const {
  const float power = rows.power[r];
  if (!CouldLead(power, bandPower)) return false;
  if (power < rows.peak[r] * HoldPeakRatio) return false;
  if (!BeatsRivals(rows, r, power, HoldLeadRatio)) return false;
  const int lower = yieldsTo_[r];
  if (lower != None && power < rows.power[lower] * MarginRatio) return false;
  for (int other = 0; other < count_; ++other)
    if (yieldsTo_[other] == r && rows.power[other] > power * MarginRatio) return false;
  return true;
}

void ToneGate::Decide(const RowLevels& rows, float bandPower) {
  bool deep = false;
  int lead = Leading(rows, bandPower, deep);
  if (selected_ != None && lead != selected_ && Holds(rows, bandPower, selected_)) {
    lead = selected_;
    deep = false;
  }
  Next(lead, &rows, deep);
}

void ToneGate::DecideNone() { Next(None, nullptr, false); }

void ToneGate::Next(int lead, const RowLevels* rows, bool deep) {
  if (lead != None && lead == leader_) {
    ++leadingBlocks_;
  } else {
    leadingBlocks_ = lead != None ? 1 : 0;
  }
  leader_ = lead;
  if (selected_ != None) {
    blocksSinceOpen_ = 0;
  } else if (blocksSinceOpen_ <= callBlocks_) {
    ++blocksSinceOpen_;
  }
  if (selected_ != None && lead != selected_) {
    lastSelected_ = selected_;
    blocksClosed_ = 0;
    selected_ = None;
  } else if (selected_ == None && blocksClosed_ <= ReopenWithinBlocks) {
    ++blocksClosed_;
  }
  const bool reopening = lead != None && lead == lastSelected_ && blocksClosed_ <= ReopenWithinBlocks;
  const int needed = reopening ? ReopeningBlocks : deep ? DeepOpeningBlocks : OpeningBlocks;
  if (selected_ == None && leadingBlocks_ >= needed && BeatsNeighbours(*rows, lead)) selected_ = lead;
}

}  // namespace pc
