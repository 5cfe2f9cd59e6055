#pragma once
// The tone-filter front end: a receiver's audio through a chain of stages, as a narrow-band
// tone decoder stands in front of a real port. Audio of 16 kHz and more is halved in
// rate (the half-band kernel) while 8 kHz or more remains; a resonator bank holds one
// resonator per row of a tone set, centred where the classifier listens, 1193180 / the
// row's period (so 'C' listens at 800.25 Hz), each with a 20 Hz band (a 16 ms time
// constant), and beside the upper rows one 1 % above and below for a sender's drift
// (row_lanes.h); the band reference measures the receiver's audio band beside it; the
// gate opens on a row only while it clearly leads the others and holds enough of that
// band; while it is open, DSR follows the zero crossings of the output of the resonator
// that stands for the row,
// timed between samples from its phase (phase_edges.h); while it is closed DSR holds its
// level, so noise makes next to no edges and speech few.
//
// Samples stream in, the times of DSR edges stream out; any chunking gives the same edges.
#include <cstddef>
#include <cstdint>

#include "codec/tone_tables.h"
#include "pc/modem/band_reference.h"
#include "pc/modem/front_end.h"
#include "pc/modem/halving_kernels.h"
#include "pc/modem/phase_edges.h"
#include "pc/modem/rate_halving.h"
#include "pc/modem/resonator_bank.h"
#include "pc/modem/row_lanes.h"
#include "pc/modem/row_period_edges.h"
#include "pc/modem/tone_gate.h"
#include "pc/modem/tone_lengths.h"

namespace pc {

// A set the tone filter can tune to: at most as many rows as the gate weighs.
constexpr bool ToneFilterTunesTo(const ToneSet& set) { return Listenable(set) && set.rows <= RowLanes::MostRows; }
static_assert(ToneFilterTunesTo(StationTones));

class ToneFilter : public FrontEnd {
 public:
  using BankVectors = pc::BankVectors;
  static constexpr int BlockSamples = ResonatorBank::BlockSamples;  // bank samples per gate decision

  // Tuned to `tones`; DSR carries the periods of `programTones`, the set the program
  // classifies: a row's own when they are one set, else the program's row of the same
  // character (row_period_edges.h).
  explicit ToneFilter(uint32_t sampleRate, BankVectors vectors = BankVectors::Widest,
                      const ToneSet& tones = StationTones, const ToneSet& programTones = StationTones);
  void Push(const float* samples, size_t count) override;
  // Flushes the last, partial block at the end of the audio; later pushes are ignored.
  void Finish() override;
  // The next edge, in timer clocks (1193180/s) from sample 0, rounded to whole clocks;
  // edges come out in ascending order. False while none is known yet.
  bool PopEdge(uint64_t& clock) override { return lengths_.PopEdge(clock); }
  // An edge is out of PopEdge at the latest once the input sample this many samples after
  // it is pushed: one block of the bank, the halvings' delay, and a tone's hold until its
  // length is known (tone_lengths.h).
  double EdgeLatencySamples() const override;
  // Input samples per bank sample (1, 2, 4 ...).
  uint32_t Decimation() const { return halvings_.Decimation(); }
  // The row the gate is open on after the last whole block, 0 while it is closed.
  uint8_t SelectedRow() const { return RowOf(gate_.Selected()); }
  // The resonators: one on each row of the set, then the side ones (row_lanes.h); which
  // stand for which row; and the gate's rules as derived from the rows.
  const ResonatorBank& Bank() const { return bank_; }
  const RowLanes& Lanes() const { return lanes_; }
  const ToneGate& Gate() const { return gate_; }
  // The row of a row index, NoTone for none: index r is row r + 1, and resonator r is its own.
  static uint8_t RowOf(int index) { return static_cast<uint8_t>(index + 1); }

 private:
  static constexpr size_t ChunkLimit = HalvingChunkLimit;  // input samples through the halvings at once
  static constexpr size_t SkippableZeros = 256;            // a run of zeros worth skipping

  // The resonators' frequencies, by row from row 1, for the bank and the gate.
  struct Frequencies {
    double hz[RowLanes::MostRows] = {};
    int count = 0;
    Frequencies(const ToneSet& tones);
  };

  // By row, the program's period for it.
  struct ProgramPeriods {
    uint16_t clocks[RowLanes::MostRows + 1] = {};
    ProgramPeriods(const RowPeriodEdges& rows);
  };

  void PushBank(const float* samples, size_t count);
  void ProcessBlock();
  bool QuietBlock() const;
  bool Settled() const;
  void SettleIfDecayed();
  void SkipZeros(size_t zeros);
  bool PopDsrEdge(uint64_t& clock);

  RateHalvings<HalfBandKernel> halvings_;
  double bankRate_;
  Frequencies frequencies_;
  RowLanes lanes_;
  ResonatorBank bank_;
  BandReference band_;
  ToneGate gate_;
  PhaseEdges edges_;
  RowPeriodEdges rowEdges_;
  ToneLengths lengths_;

  float block_[BlockSamples] = {};
  int filled_ = 0;
  uint64_t blockStart_ = 0;  // bank index of the block's first sample
  int followedLane_ = 0;     // the resonator DSR follows while the gate is open
  uint64_t lastEdge_ = 0;    // of DSR, before the tone lengths' hold
  bool anyEdge_ = false;
  bool settled_ = true;      // every state exactly zero: quiet blocks change nothing
  bool finished_ = false;
};

}  // namespace pc
