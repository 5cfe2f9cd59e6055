#pragma once
// The tone filter's lanes of its resonator bank, and each row's level from them. Every row
// of the set has a resonator on its own frequency. A transmitter's drift is relative, and
// at the upper rows 1 % is more than half a resonator's band: there each row also has a
// resonator SideOffset above and one below it (each only where it stays CloseDistanceHz
// clear of every other row and of an earlier row's side ones), so that a tone up to 1.5 %
// off still lies near one of its row's resonators. A side resonator stands for its row
// only while it beats the row's own by half of what a tone on the side gives it over the
// row's own (in dB, at most TakeoverRatio), so a tone on its row is always heard by the
// row's own. The row the gate is open on keeps the resonator DSR follows until another of
// its resonators beats that one by the same margin: a tone off its row moves to its side
// resonator as it rises. Each row's own power is also kept smoothed over SettledMs, the
// noise in it without its momentary peaks (tone_gate.h weighs rivals by it in deep noise).
#include <cstdint>

#include "pc/modem/resonator_bank.h"

namespace pc {

// What the gate weighs after a block: each row's power and peak hold, from the resonator
// that stands for it.
struct RowLevels {
  static constexpr int MostRows = 24;
  int rows = 0;
  float power[MostRows] = {};
  float peak[MostRows] = {};
  float own[MostRows] = {};  // the power of the row's own resonator
  int lane[MostRows] = {};  // the bank's resonator that stands for the row
  float settled[MostRows] = {};  // the own resonator's power, smoothed over SettledMs
  float strongest = 0;      // the largest row power
};

class RowLanes {
 public:
  static constexpr int MostRows = RowLevels::MostRows;
  static constexpr int MostLanes = 3 * MostRows;
  static_assert(MostLanes <= ResonatorBank::Lanes);
  static constexpr double SideOffset = 0.01;
  static constexpr double TakeoverRatio = 2.81838293;  // 4.5 dB: the most a side's margin is
  static constexpr double CloseDistanceHz = 40;   // a side resonator this far from any other row
  static constexpr int NoLane = -1;
  static constexpr double SettledMs = 24;

  // For `rows` rows at `rowHz`, with resonators of `bandHz` whose blocks come at
  // `blocksPerSecond`: side resonators where the offset is more than half the band.
  RowLanes(const double* rowHz, int rows, double bandHz, double blocksPerSecond);
  int Rows() const { return levels_.rows; }
  int LaneCount() const { return lanes_; }
  const double* LaneHz() const { return laneHz_; }
  // The row's resonators: its own (the row's index) and its sides, NoLane where there is none.
  int Below(int row) const { return belowOrOwn_[row] != row ? belowOrOwn_[row] : NoLane; }
  bool IsSide(int lane) const { return lane >= levels_.rows; }
  int Above(int row) const { return aboveOrOwn_[row] != row ? aboveOrOwn_[row] : NoLane; }

  // After a step of the bank: each row's resonator and level; `heldRow` (or -1) is
  // followed through `heldLane`.
  void Update(const ResonatorBank& bank, int heldRow, int heldLane);
  const RowLevels& Levels() const { return levels_; }
  // After every step of the bank, whether or not Update follows: the settled powers.
  void Smooth(const ResonatorBank& bank);
  void ClearSettled();

 private:
  double laneHz_[MostLanes] = {};
  int lanes_ = 0;
  int belowOrOwn_[MostRows] = {}, aboveOrOwn_[MostRows] = {};  // the side resonators, the row's own where it has none
  float takeover_[MostRows] = {};  // a side's margin over the row's own (or the held one)
  float settledKeep_;              // of the settled power, per block
  RowLevels levels_;
};

}  // namespace pc
