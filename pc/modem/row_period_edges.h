#pragma once
// The tone filter's DSR when it listens for another tone set than the program's, or
// follows a row's side resonator (row_lanes.h, its offset taken out): while the gate is
// open on a row, DSR is a square wave in the program's period for the same
// character, so the program classifies the tone it knows (a CCIR '1' at 1124 Hz comes
// as ZVEI-1's '1', 1126 clocks a cycle). Each cycle of the wave is the last cycle of the
// followed resonator's own crossings, scaled by the program's period over the row's, so
// the program's windows still judge how near the tone lies to its row; a cycle outside the
// row's window, which scaled could fall in a neighbour's, holds DSR. The wave runs on
// across the blocks the gate stays open; while it is closed DSR holds its level.
#include <cstdint>

#include "codec/tone_set.h"
#include "pc/modem/edge_queue.h"
#include "pc/modem/phase_edges.h"

namespace pc {

class RowPeriodEdges {
 public:
  // Bank samples are every `decimation`-th sample of audio at `sampleRate`. Active only
  // when `heard` is another set than `program`.
  RowPeriodEdges(const ToneSet& heard, const ToneSet& program, uint32_t sampleRate, uint32_t decimation);
  bool Active() const { return active_; }
  // The program's period for a row of the heard set; 0 for a character it does not know.
  uint16_t PeriodClocks(uint8_t row) const { return row <= heard_.rows ? periodClocks_[row] : 0; }
  // The block of `count` bank samples from bank sample `blockStart`, the gate open on
  // `row`; `crossings` holds the followed resonator's edges up to the block's end, and
  // is emptied. Their cycles are first multiplied by `sideScale`: a side resonator's
  // frequency over its row's (row_lanes.h), 1 for the row's own.
  void Follow(uint8_t row, uint64_t blockStart, int count, PhaseEdges& crossings, double sideScale = 1);
  // The gate closed: the next Follow starts a new wave once it has measured a cycle.
  void Release();
  bool PopEdge(uint64_t& clock) { return edges_.Pop(clock); }

 private:
  double ClockOf(uint64_t bankSample) const;
  // `cycle` lies in the program's window of a row of another period than `period`.
  bool InAnotherWindow(double cycle, uint16_t period) const;

  const ToneSet& heard_;
  const ToneSet& program_;
  bool active_;
  static constexpr int MostRows = UINT8_MAX;  // a set's rows are counted in a byte
  uint16_t periodClocks_[MostRows + 1] = {};
  uint32_t sampleRate_;
  uint32_t decimation_;
  uint64_t crossings_[2] = {};  // the last two crossings, the later one second
  int crossingsSeen_ = 0;        // since the gate opened, counted up to three
  double cycle_ = 0;            // the last whole cycle of the crossings, in timer clocks
  bool following_ = false;
  double nextEdge_ = 0;         // in timer clocks from sample 0
  double lastEdge_ = -1e18;     // the last edge handed on
  double outOfQuietDelay_ = 0;  // in timer clocks
  EdgeQueue edges_;
};

}  // namespace pc
