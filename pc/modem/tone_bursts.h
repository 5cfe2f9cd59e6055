#pragma once
// When the tones of a call began, as DSR shows them: runs of evenly spaced edges at a
// frequency of the tone set (the level meter's test of a tone), joined into one burst
// while the gaps between them stay shorter than BurstGap. The program notes a call only
// once it has closed; its first tone is the start of the last burst that had ended by then.
#include <cstdint>
#include <deque>

#include "codec/tone_tables.h"

namespace pc {

class ToneBursts {
 public:
  // Shorter than the two ticks without a character after which the program closes a call,
  // so that two calls the program tells apart are two bursts.
  static constexpr double BurstGapSeconds = 0.100;
  // A burst whose last steady cycle ended this recently is still under way.
  static constexpr double UnderWaySeconds = 0.020;
  // Bursts older than this are forgotten.
  static constexpr double KeptSeconds = 60.0;

  explicit ToneBursts(const ToneSet& tones = StationTones);
  // A DSR edge at `clock` (timer clocks from the first sample), in order.
  void Edge(uint64_t clock);
  // The first tone's clock of the last burst that had ended by `clock`; false when none.
  bool FirstToneBefore(uint64_t clock, uint64_t& firstTone) const;

 private:
  void Steady(uint64_t since, uint64_t until);

  struct Burst {
    uint64_t first, last;  // the first steady run's start, the last one's latest edge
  };
  double lowestHz_ = 0, highestHz_ = 0;
  uint64_t lastEdge_ = 0, edgeBefore_ = 0, lastCycle_ = 0, runStart_ = 0;
  int edgesSeen_ = 0;
  bool inBand_ = false;
  std::deque<Burst> bursts_;
};

}  // namespace pc
