#pragma once
// The tone filter's DSR when it listens for another tone set than the program's: while
// the gate is open on a row, DSR is a square wave at the program's period for the same
// character, so the program classifies the tone it knows (a CCIR '1' at 1124 Hz comes
// as ZVEI-1's '1', 1126 clocks a cycle). The wave runs on across blocks and from one row
// to the next; while the gate is closed DSR holds its level.
#include <cstdint>
#include <deque>

#include "codec/tone_set.h"

namespace pc {

class RowPeriodEdges {
 public:
  // Bank samples are every `decimation`-th sample of audio at `sampleRate`. Active only
  // when `heard` is another set than `program`.
  RowPeriodEdges(const ToneSet& heard, const ToneSet& program, uint32_t sampleRate, uint32_t decimation);
  bool Active() const { return active_; }
  // The program's period for a row of the heard set; 0 for a character it does not know.
  uint16_t PeriodClocks(uint8_t row) const { return row <= heard_.rows ? periodClocks_[row] : 0; }
  // The block of `count` bank samples from bank sample `blockStart`, the gate open on `row`.
  void Follow(uint8_t row, uint64_t blockStart, int count);
  // The gate closed: the next Follow starts a new wave at its block's start.
  void Release() { following_ = false; }
  bool PopEdge(uint64_t& clock) {
    if (edges_.empty()) return false;
    clock = edges_.front();
    edges_.pop_front();
    return true;
  }

 private:
  double ClockOf(uint64_t bankSample) const;

  const ToneSet& heard_;
  bool active_;
  static constexpr int MostRows = UINT8_MAX;  // a set's rows are counted in a byte
  uint16_t periodClocks_[MostRows + 1] = {};
  uint32_t sampleRate_;
  uint32_t decimation_;
  bool following_ = false;
  double nextEdge_ = 0;  // in timer clocks from sample 0
  std::deque<uint64_t> edges_;
};

}  // namespace pc
