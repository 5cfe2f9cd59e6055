#pragma once
// The tone filter's DSR: the resonator the gate is open on, run sample by sample at its
// own frequency, u_n = z_n e^(jwn) = p e^(jw) u_(n-1) + (1 - p) x_n, from its state
// before the block when the gate has just opened on it; an edge wherever Re(u) changes
// sign, timed between the two samples by the phase of u, which turns evenly within a
// sample. While nothing is followed DSR holds its level.
#include <cstddef>
#include <cstdint>

#include "pc/modem/edge_queue.h"

namespace pc {

class PhaseEdges {
 public:
  // Bank samples are every `decimation`-th sample of audio at `sampleRate`.
  PhaseEdges(uint32_t sampleRate, uint32_t decimation) : sampleRate_(sampleRate), decimation_(decimation) {}

  // A resonator's state z and rotation e^(-jwn) at a block's first sample.
  struct Start {
    double zRe, zIm, rotRe, rotIm;
  };
  // The block of `count` bank samples from bank sample `blockStart`, through resonator
  // `resonator` of angle `omega` per sample and pole `pole`; `start` is used when it was
  // not followed in the block before.
  void Follow(int resonator, double omega, double pole, const Start& start, const float* block, int count,
              uint64_t blockStart);
  // Nothing followed: the next Follow starts from its Start.
  void Release() { followed_ = None; }
  bool PopEdge(uint64_t& clock) { return edges_.Pop(clock); }

 private:
  static constexpr int None = -1;
  static double CrossingFraction(double fromRe, double fromIm, double toRe, double toIm);
  void AddEdge(uint64_t index, double fraction);

  uint32_t sampleRate_;
  uint32_t decimation_;
  int followed_ = None;           // the resonator followed in the last block
  double outRe_ = 0, outIm_ = 0;  // u at the last sample
  EdgeQueue edges_;
};

}  // namespace pc
