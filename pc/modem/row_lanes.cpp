#include "pc/modem/row_lanes.h"

#include <cmath>

namespace pc {

RowLanes::RowLanes(const double* rowHz, int rows, double bandHz, double blocksPerSecond)
    : settledKeep_(static_cast<float>(std::exp(-1000 / (SettledMs * blocksPerSecond)))) {
  levels_.rows = rows < MostRows ? rows : MostRows;
  lanes_ = levels_.rows;
  for (int r = 0; r < levels_.rows; ++r) {
    laneHz_[r] = rowHz[r];
    levels_.lane[r] = r;
  }
  // A side resonator that no other row's tone lies near, nor a side resonator of a row
  // before it (a tone between the two would be either row's).
  auto clear = [&](double hz, int row) {
    for (int other = 0; other < levels_.rows; ++other)
      if (other != row && std::fabs(rowHz[other] - hz) < CloseDistanceHz) return false;
    for (int lane = levels_.rows; lane < lanes_; ++lane)
      if (lane != belowOrOwn_[row] && std::fabs(laneHz_[lane] - hz) < CloseDistanceHz) return false;
    return true;
  };
  for (int r = 0; r < levels_.rows; ++r) {
    belowOrOwn_[r] = aboveOrOwn_[r] = r;
    const double offset = SideOffset * rowHz[r];
    if (offset <= bandHz / 2) continue;
    // A tone on a side resonator gives the row's own 1 + (offset / (B/2))^2 less power;
    // half of that in dB, at most TakeoverRatio, is the side's margin to take the row.
    const double onSide = 1 + (offset / (bandHz / 2)) * (offset / (bandHz / 2));
    takeover_[r] = static_cast<float>(std::fmin(TakeoverRatio, std::sqrt(onSide)));
    if (clear(rowHz[r] - offset, r)) {
      belowOrOwn_[r] = lanes_;
      laneHz_[lanes_++] = rowHz[r] - offset;
    }
    if (clear(rowHz[r] + offset, r)) {
      aboveOrOwn_[r] = lanes_;
      laneHz_[lanes_++] = rowHz[r] + offset;
    }
  }
}

void RowLanes::Update(const ResonatorBank& bank, int heldRow, int heldLane) {
  const float* power = bank.Power();
  float strongest = 0;
  // Without branches: in noise, which resonator is strongest changes at random.
  for (int r = 0; r < levels_.rows; ++r) {
    const int below = belowOrOwn_[r], above = aboveOrOwn_[r];
    const bool aboveLeads = power[above] > power[below];
    const int side = aboveLeads ? above : below;
    const float sidePower = aboveLeads ? power[above] : power[below];
    const float takeover = takeover_[r];
    int lane = sidePower > power[r] * takeover ? side : r;
    if (r == heldRow) {
      // Another of the row's resonators takes over only by the same margin over the held one.
      const int best = sidePower > power[r] ? side : r;
      lane = power[best] > power[heldLane] * takeover ? best : heldLane;
    }
    levels_.lane[r] = lane;
    levels_.power[r] = power[lane];
    levels_.own[r] = power[r];
    levels_.peak[r] = bank.Peak(lane);
    strongest = power[lane] > strongest ? power[lane] : strongest;
  }
  levels_.strongest = strongest;
}

void RowLanes::Smooth(const ResonatorBank& bank) {
  const float* power = bank.Power();
  for (int r = 0; r < levels_.rows; ++r) levels_.settled[r] = settledKeep_ * levels_.settled[r] + (1 - settledKeep_) * power[r];
}

void RowLanes::ClearSettled() {
  for (float& s : levels_.settled) s = 0;
}

}  // namespace pc
