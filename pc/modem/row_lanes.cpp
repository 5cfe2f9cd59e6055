#include "pc/modem/row_lanes.h"

#include <cmath>

namespace pc {

RowLanes::RowLanes(const double* rowHz, int rows, double bandHz) {
  levels_.rows = rows < MostRows ? rows : MostRows;
  lanes_ = levels_.rows;
  for (int r = 0; r < levels_.rows; ++r) {
    laneHz_[r] = rowHz[r];
    levels_.lane[r] = r;
  }
  // A side resonator that no other row's tone lies near.
  auto clear = [&](double hz, int row) {
    for (int other = 0; other < levels_.rows; ++other)
      if (other != row && std::fabs(rowHz[other] - hz) < CloseDistanceHz) return false;
    return true;
  };
  for (int r = 0; r < levels_.rows; ++r) {
    below_[r] = above_[r] = NoLane;
    belowOrOwn_[r] = aboveOrOwn_[r] = r;
    const double offset = SideOffset * rowHz[r];
    if (offset <= bandHz / 2) continue;
    if (clear(rowHz[r] - offset, r)) {
      below_[r] = belowOrOwn_[r] = lanes_;
      laneHz_[lanes_++] = rowHz[r] - offset;
    }
    if (clear(rowHz[r] + offset, r)) {
      above_[r] = aboveOrOwn_[r] = lanes_;
      laneHz_[lanes_++] = rowHz[r] + offset;
    }
  }
}

void RowLanes::Update(const ResonatorBank& bank, int heldRow, int heldLane) {
  const float* power = bank.Power();
  const float takeover = static_cast<float>(TakeoverRatio);
  float strongest = 0;
  // Without branches: in noise, which resonator is strongest changes at random.
  for (int r = 0; r < levels_.rows; ++r) {
    const int below = belowOrOwn_[r], above = aboveOrOwn_[r];
    const bool aboveLeads = power[above] > power[below];
    const int side = aboveLeads ? above : below;
    const float sidePower = aboveLeads ? power[above] : power[below];
    int lane = sidePower > power[r] * takeover ? side : r;
    if (r == heldRow) {
      // Another of the row's resonators takes over only by the same margin over the held one.
      const int best = sidePower > power[r] ? side : r;
      lane = power[best] > power[heldLane] * takeover ? best : heldLane;
    }
    levels_.lane[r] = lane;
    levels_.power[r] = power[lane];
    levels_.peak[r] = bank.Peak(lane);
    strongest = power[lane] > strongest ? power[lane] : strongest;
  }
  levels_.strongest = strongest;
}

}  // namespace pc
