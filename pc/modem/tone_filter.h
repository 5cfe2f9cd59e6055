#pragma once
// The tone-filter front end: a receiver's audio through a bank of 19 narrow resonators,
// one per row of the tone table, centred on 1193180 / TonePeriodClocks (so 'C' listens at
// 800.25 Hz). A gate opens on a resonator only while it clearly leads the others and
// holds enough of the audio band's power; while it is open, DSR follows the zero crossings
// of that resonator's output, timed between samples; while it is closed DSR holds its
// level, so noise makes next to no edges and speech few.
//
// Each resonator is a complex one-pole at baseband, z <- p z + (1 - p) x e^(-jwn), with
// p = exp(-pi 20 Hz / rate): a 20 Hz band, a 16 ms time constant. The bank runs in blocks
// of BlockSamples with precomputed complex weights, vectorised across the resonators.
// Audio of 16 kHz and more is halved in rate first (an 11-tap half-band filter, flat to
// 0.25 dB at 2800 Hz) while 8 kHz or more remains.
//
// Figures (22.05 kHz audio, from bench/compare_decoders): the vote decides a tone about
// 12 ms after it starts out of noise, 25 ms after another tone; the gate closes some
// 10 ms after a tone ends; the whole program runs an hour of noise with calls in it about
// 17,000 times faster than real time, some 2.7 ns per sample.
//
// Samples stream in, the times of DSR edges stream out; any chunking gives the same edges.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "pc/modem/front_end.h"

namespace pc {

class ToneFilter : public FrontEnd {
 public:
  static constexpr int Rows = 19;
  static constexpr int BlockSamples = 16;  // bank samples per gate decision
  static constexpr int Lanes = 24;         // rows padded to whole vectors of 4 or 8

  // The bank's vectors: the widest the processor has, or 4 lanes on any x86-64; both
  // give the same bits.
  enum class BankVectors { Widest, FourLanes };
  explicit ToneFilter(uint32_t sampleRate, BankVectors vectors = BankVectors::Widest);
  void Push(const float* samples, size_t count) override;
  // Flushes the last, partial block at the end of the audio; later pushes are ignored.
  void Finish() override;
  // The next edge, in timer clocks (1193180/s) from sample 0, rounded to whole clocks;
  // edges come out in ascending order. False while none is known yet.
  bool PopEdge(uint64_t& clock) override;
  // An edge is out of PopEdge at the latest once the input sample this many samples after
  // it is pushed: one block of the bank, and the halvings' delay.
  double EdgeLatencySamples() const;
  // Input samples per bank sample (1, 2, 4 ...).
  uint32_t Decimation() const { return decimation_; }
  // The row the gate is open on after the last whole block, 0 while it is closed.
  uint8_t SelectedRow() const { return selected_; }

  // The bank: state, and the weights of one block, lane by lane (row r in lane r - 1).
  struct Bank {
    alignas(32) float zRe[Lanes] = {}, zIm[Lanes] = {};
    alignas(32) float rotRe[Lanes] = {}, rotIm[Lanes] = {};    // e^(-jwn) at the block's first sample
    alignas(32) float stepRe[Lanes] = {}, stepIm[Lanes] = {};  // e^(-jw BlockSamples)
    alignas(32) float weightRe[BlockSamples][Lanes] = {}, weightIm[BlockSamples][Lanes] = {};
    alignas(32) float power[Lanes] = {};  // |z|^2 after the block
    alignas(32) float peak[Lanes] = {};   // each resonator's peak hold of its power
    float strongest = 0;                  // the largest power after the block
    float blockPole = 0;                  // p^BlockSamples
    float peakFall = 0;                   // the peak hold's fall per block
    // The band reference's band-pass, a second-order section, for a whole block at once:
    // lane m < 16 of the sum over the block's samples x_k * bandWeight[k] is its output
    // at sample m, lanes 16 and 17 its two state variables after the block, each plus what
    // the state before the block adds (bandFromFirst, bandFromSecond).
    alignas(32) float bandWeight[BlockSamples][Lanes] = {};
    alignas(32) float bandFromFirst[Lanes] = {}, bandFromSecond[Lanes] = {};
    alignas(32) float powerWeight[Lanes] = {};  // (1 - p) p^(15 - m) on the outputs
    float bandFirst = 0, bandSecond = 0;         // the section's state
    float bandPower = 0;                         // smoothed with the pole p
  };
  static constexpr int BandFirstLane = BlockSamples, BandSecondLane = BlockSamples + 1;

 private:
  static constexpr int HalvingTaps = 11;
  static constexpr size_t ChunkLimit = 4096;     // input samples through the halvings at once
  static constexpr size_t SkippableZeros = 256;  // a run of zeros worth skipping

  // A halving of the rate by an 11-tap half-band filter; each output ends at an odd input.
  struct Halving {
    float history[HalvingTaps - 1] = {};  // the last inputs, oldest first
    bool odd = false;                      // the next input is an odd-numbered one
  };

  size_t Halve(Halving& stage, const float* in, size_t count, float* out);
  void PushBank(const float* samples, size_t count);
  void ProcessBlock();
  bool QuietBlock() const;
  uint8_t LeadingRow() const;
  void FollowSelected(double zRe, double zIm, double rotRe, double rotIm);
  void AddEdge(uint64_t index, double fraction);
  static double CrossingFraction(double fromRe, double fromIm, double toRe, double toIm);
  bool Settled() const;
  void SettleIfDecayed();
  void SkipZeros(size_t zeros);
  void SetRotationsAt(uint64_t bankSample);

  uint32_t sampleRate_;
  uint32_t decimation_ = 1;
  double bankRate_;
  std::vector<Halving> halvings_;
  std::vector<float> scratch_[2];  // a chunk after each halving

  using BankStep = void (*)(Bank& bank, const float* block);
  BankStep bankStep_;  // in vectors of 8 lanes where the processor has AVX2, else of 4
  Bank bank_;
  float pole_;  // p
  double omega_[Rows] = {};        // radians per bank sample
  double rowHz_[Rows] = {};
  uint32_t rivals_[Rows] = {};     // bit r: row r + 1 is more than RivalDistanceHz away

  float block_[BlockSamples] = {};
  int filled_ = 0;
  uint64_t blockStart_ = 0;  // bank index of the block's first sample
  bool bankSettled_ = true;      // every state exactly zero: quiet blocks change nothing
  bool rotationsStale_ = false;  // the rotations were not kept up through a settled stretch

  // The gate and DSR.
  uint8_t leader_ = 0;     // the row that led the last block, 0 for none
  int leadingBlocks_ = 0;  // blocks in a row that it led
  uint8_t selected_ = 0;   // the gate is open on this row, 0 while closed
  uint8_t followed_ = 0;   // the row whose phase the output followed in the last block
  double outRe_ = 0, outIm_ = 0;  // the followed resonator at its own frequency, last sample

  bool finished_ = false;
  std::deque<uint64_t> edges_;
};

}  // namespace pc
