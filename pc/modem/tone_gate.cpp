#include "pc/modem/tone_gate.h"

namespace pc {

ToneGate::ToneGate(const double* hz, int count) : count_(count < ResonatorBank::Lanes ? count : ResonatorBank::Lanes) {
  static_assert(ResonatorBank::Lanes <= 32, "a rival mask has a bit per resonator");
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

// The resonator that leads after this block, or None.
int ToneGate::Leading(const ResonatorBank& bank, float bandPower) const {
  const float* power = bank.Power();
  const float strongest = bank.Strongest();
  // The cheap tests first: in noise, purity fails in most blocks.
  if (strongest < LowestLevel * LowestLevel / 4) return None;
  if (2 * strongest < bandPower * PurityRatio) return None;
  int best = 0;
  while (best + 1 < count_ && power[best] != strongest) ++best;
  if (strongest < bank.Peak(best) * PeakHoldRatio) return None;
  const float beaten = strongest / static_cast<float>(LeadRatio);
  for (int r = 0; r < count_; ++r)
    if ((rivals_[best] >> r & 1) && power[r] > beaten) return None;
  const int lower = yieldsTo_[best];
  if (lower != None && strongest < power[lower] * MarginRatio) return lower;
  return best;
}

bool ToneGate::BeatsNeighbours(const ResonatorBank& bank, int r) const {
  const float beaten = bank.Power()[r] / static_cast<float>(NeighbourRatio);
  for (int other = 0; other < count_; ++other)
    if ((neighbours_[r] >> other & 1) && bank.Power()[other] > beaten) return false;
  return true;
}

void ToneGate::Decide(const ResonatorBank& bank, float bandPower) {
  const int lead = Leading(bank, bandPower);
  if (lead != None && lead == leader_) {
    ++leadingBlocks_;
  } else {
    leadingBlocks_ = lead != None ? 1 : 0;
  }
  leader_ = lead;
  if (selected_ != None && lead != selected_) selected_ = None;
  if (selected_ == None && leadingBlocks_ >= OpeningBlocks && BeatsNeighbours(bank, lead)) selected_ = lead;
}

}  // namespace pc
