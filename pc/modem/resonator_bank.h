#pragma once
// A bank of narrow resonators, one per frequency, run a block of samples at a time. Each
// is a complex one-pole at baseband, z <- p z + (1 - p) x e^(-jwn), with p = exp(-pi B /
// rate) for a band of B Hz; a block is z <- p^BlockSamples z + e^(-jw n0) sum_k w_k x_k
// with precomputed weights, in vectors across the resonators. After each block the bank
// knows each resonator's power |z|^2 (a sine of amplitude A gives A^2 / 4 in its own) and
// a peak hold of it that falls by a set amount per second.
#include <cstddef>
#include <cstdint>

namespace pc {

// The vectors of a bank's step: the widest the processor has (8 lanes with AVX2), or 4
// lanes on any x86-64. Both give the same bits.
enum class BankVectors { Widest, FourLanes };

// A step's vector type: 4 or 8 floats.
using Vector4 = float __attribute__((vector_size(4 * sizeof(float))));
using Vector8 = float __attribute__((vector_size(8 * sizeof(float))));

// True where the processor runs the 8-lane step.
bool UseWideVectors(BankVectors vectors);

class ResonatorBank {
 public:
  static constexpr int BlockSamples = 16;
  static constexpr int Lanes = 72;  // the most resonators, a whole number of vectors of 4 or 8

  struct Tuning {
    double bandHz;           // B
    double peakFallDb;       // the peak hold falls this much ...
    double peakFallSeconds;  // ... in this time
  };
  // `count` resonators (at most Lanes) at `hz`, for samples at `sampleRate`.
  ResonatorBank(const double* hz, int count, double sampleRate, const Tuning& tuning, BankVectors vectors);

  // Before the Step of a block whose first sample is sample `firstSample` of the bank:
  // after a Settle, the rotations are set again for it.
  void BeginBlock(uint64_t firstSample) {
    if (rotationsStale_) SetRotationsAt(firstSample);
  }
  // One block of BlockSamples samples.
  void Step(const float* block) { step_(state_, block); }

  int Count() const { return count_; }
  double Hz(int r) const { return hz_[r]; }
  double Omega(int r) const { return omega_[r]; }  // radians per sample
  float Pole() const { return pole_; }             // p
  float BlockPole() const { return state_.blockPole; }
  // After the last block.
  const float* Power() const { return state_.power; }
  float Peak(int r) const { return state_.peak[r]; }
  float Strongest() const { return state_.strongest; }  // the largest power
  // Resonator r's state and rotation e^(-jwn) at the next block's first sample.
  float ZRe(int r) const { return state_.zRe[r]; }
  float ZIm(int r) const { return state_.zIm[r]; }
  float RotRe(int r) const { return state_.rotRe[r]; }
  float RotIm(int r) const { return state_.rotIm[r]; }

  // Every peak hold is at or below `power`.
  bool PeaksBelow(float power) const;
  // The state becomes exact zeros; the rotations are set again at the next block, so
  // blocks may pass uncomputed meanwhile.
  void Settle();

  // The state and weights of one block, lane by lane (resonator r in lane r).
  struct State {
    alignas(32) float zRe[Lanes] = {}, zIm[Lanes] = {};
    alignas(32) float rotRe[Lanes] = {}, rotIm[Lanes] = {};    // e^(-jwn) at the block's first sample
    alignas(32) float stepRe[Lanes] = {}, stepIm[Lanes] = {};  // e^(-jw BlockSamples)
    alignas(32) float weightRe[BlockSamples][Lanes] = {}, weightIm[BlockSamples][Lanes] = {};
    alignas(32) float power[Lanes] = {};  // |z|^2 after the block
    alignas(32) float peak[Lanes] = {};   // each resonator's peak hold of its power
    float strongest = 0;                  // the largest power after the block
    float blockPole = 0;                  // p^BlockSamples
    float peakFall = 0;                   // the peak hold's fall per block
  };

 private:
  void SetRotationsAt(uint64_t sample);

  int count_;
  double sampleRate_;
  double hz_[Lanes] = {};
  double omega_[Lanes] = {};
  float pole_;
  bool rotationsStale_ = false;
  void (*step_)(State& state, const float* block);
  State state_;
};

}  // namespace pc
