#pragma once
// The tone filter's gate: after each block of a resonator bank, which row leads, and the
// one DSR follows, from each row's level (row_lanes.h). A row leads while it beats every
// rival by LeadRatio (a rival weighed by its own resonator alone: with its side ones, the
// noise in three resonators a row would beat a weak tone more often), is at least
// LowestLevel, holds at least PurityRatio of the band reference's power and is within
// PeakHoldRatio of its own peak hold (this cuts the ring-down after a tone). The gate
// opens on a row, or moves to another, after OpeningBlocks leading blocks in a row
// (ReopeningBlocks on the row it has just closed on), and closes at the first block that
// it neither leads nor holds (HoldLeadRatio).
//
// Deep noise: a rival's momentary noise peaks beat a weak tone by 5 dB as often as not.
// So where the leading row holds less than NoisyShareRatio of the band, is not the one
// the gate is open on, is heard by its own resonator (with its side ones, noise alone
// would have three chances against each rival's one) and keeps near its settled power
// (row_lanes.h; within RisingRatio above it: a tone's onset rings in its neighbours too;
// within FallingRatio under it: a tone that has ended rings on), each rival is weighed by
// the lower of its power and its settled power, the row leads by DeepLeadRatio, and the
// gate opens after DeepOpeningBlocks. Within CallMs of the gate's last block open (a call
// under way) such a row needs only DeepPurityRatio of the band: out of the quiet, noise
// that held so little of it would come before calls as a character of its own. A tone out
// of the quiet, and the move from one tone to the next, keep the rules above.
//
// Who is whose rival follows from the rows' frequencies alone: rows closer than
// RivalDistanceHz are no rivals. Of two closer than CloseDistanceHz, which ring strongly
// in each other, the higher must beat the lower by MarginRatio, or the lower is taken.
// The gate opens only on a row that beats each neighbour from CloseDistanceHz to
// RivalDistanceHz away by NeighbourRatio: a tone about half way between two such rows,
// such as a '9' 1.5 % low between '9' and 'J', is dropped rather than read as either.
#include <cstdint>

#include "pc/modem/row_lanes.h"

namespace pc {

class ToneGate {
 public:
  static constexpr int None = -1;
  // Powers are |z|^2; a sine of amplitude A gives A^2 / 4 in its resonator.
  static constexpr double RivalDistanceHz = 90;
  static constexpr double CloseDistanceHz = 40;   // twice the resonators' band
  static constexpr double LeadRatio = 3.16227766;       // 5 dB over every rival
  static constexpr double MarginRatio = 3.98107171;     // 6 dB over a close lower neighbour
  static constexpr double LowestLevel = 3.16227766e-4;  // -70 dBFS, as the amplitude of a sine
  static constexpr double PurityRatio = 0.08912509;     // -10.5 dB: the tone's share of the band power
  static constexpr double PeakHoldRatio = 0.50118723;   // within 3 dB of its own peak hold
  static constexpr double NeighbourRatio = 2;          // 3 dB: a tone no more than about 40 % of the way over
  static constexpr int OpeningBlocks = 4;
  // The gate opens again on the row it last closed on after ReopeningBlocks, if it
  // has been closed for no more than ReopenWithinBlocks: a tone cut for a moment by noise.
  static constexpr int ReopeningBlocks = 2;
  static constexpr int ReopenWithinBlocks = 6;
  // Once open, the gate holds its row through a block that would not let it open while
  // the row beats its rivals by HoldLeadRatio and keeps within HoldPeakRatio of its peak
  // hold: a tone in noise, not one that is ending, as the next tone rises.
  static constexpr double HoldLeadRatio = 1.58489319;   // 2 dB
  static constexpr double HoldPeakRatio = 0.63095734;   // 2 dB
  // The rules of deep noise.
  static constexpr double NoisyShareRatio = 0.3;         // -5.2 dB of the band
  static constexpr double RisingRatio = 2;               // 3 dB over its settled power
  static constexpr double FallingRatio = 0.5;            // 3 dB under its settled power
  static constexpr double DeepLeadRatio = 2.51188643;    // 4 dB
  static constexpr int DeepOpeningBlocks = 3;
  static constexpr double DeepPurityRatio = 0.06309573;  // -12 dB, within a call
  static constexpr double CallMs = 100;

  static constexpr bool AreRivals(double hz, double otherHz) {
    return (hz > otherHz ? hz - otherHz : otherHz - hz) > RivalDistanceHz;
  }
  // `hz` must beat `otherHz` by MarginRatio, or `otherHz` is taken.
  static constexpr bool YieldsTo(double hz, double otherHz) { return otherHz < hz && hz - otherHz < CloseDistanceHz; }

  // Rows at `hz`, decided on blocks that come at `blocksPerSecond`.
  ToneGate(const double* hz, int count, double blocksPerSecond);
  // After a block, from the rows' levels and the band reference's power.
  void Decide(const RowLevels& rows, float bandPower);
  // After a block in which no row could lead (CouldLead with the strongest resonator).
  void DecideNone();
  // False where not even a row of `strongest` power could lead: with `purity`, the share of
  // the band it needs (OpeningPurity for any row that might open).
  bool CouldLead(float strongest, float bandPower, double purity = PurityRatio) const;
  double OpeningPurity() const { return InCall() ? DeepPurityRatio : PurityRatio; }
  int Leader() const { return leader_; }      // of the last block, None for none
  int Selected() const { return selected_; }  // the gate is open on it, None while closed
  bool Idle() const { return selected_ == None && leader_ == None; }
  void Settle() {
    leadingBlocks_ = 0;
    blocksSinceOpen_ = callBlocks_ + 1;
  }
  // The rules as derived for this bank.
  bool Rival(int r, int other) const { return rivals_[r] >> other & 1; }
  int YieldTarget(int r) const { return yieldsTo_[r]; }
  bool Neighbour(int r, int other) const { return neighbours_[r] >> other & 1; }

 private:
  // `deep`: it leads by the rules of deep noise.
  int Leading(const RowLevels& rows, float bandPower, bool& deep) const;
  bool InDeepNoise(const RowLevels& rows, float bandPower, int r) const;
  bool InCall() const { return blocksSinceOpen_ <= callBlocks_; }
  void Next(int lead, const RowLevels* rows, bool deep);
  bool BeatsNeighbours(const RowLevels& rows, int r) const;
  bool Holds(const RowLevels& rows, float bandPower, int r) const;
  // Rivals by their settled power where that is lower, with `settled`.
  bool BeatsRivals(const RowLevels& rows, int r, float power, double ratio, bool settled = false) const;

  int count_;
  int callBlocks_;
  uint32_t rivals_[RowLevels::MostRows] = {};      // bit r: row r is a rival
  uint32_t neighbours_[RowLevels::MostRows] = {};  // bit r: row r is a neighbour
  int yieldsTo_[RowLevels::MostRows];              // None, or the close lower neighbour
  int leader_ = None;
  int leadingBlocks_ = 0;
  int selected_ = None;
  int lastSelected_ = None;  // the row the gate last closed on
  int blocksClosed_ = 0;     // since then, counted up to ReopenWithinBlocks + 1
  int blocksSinceOpen_;      // since the gate's last block open, counted up to callBlocks_ + 1
};

}  // namespace pc
