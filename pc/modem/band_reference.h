#pragma once
// The power in the receiver's audio band (300-3400 Hz), what a tone's resonator is
// measured against: one second-order band-pass section, its output's power smoothed with
// a resonator bank's pole. It runs on the bank's blocks, a whole block at once: lane m <
// BlockSamples of the sum over the block's samples x_k * weight[k] is its output at
// sample m, the two lanes after them its two state variables after the block, each plus
// what the state before the block adds (fromFirst, fromSecond).
#include <cstdint>

#include "pc/modem/resonator_bank.h"

namespace pc {

class BandReference {
 public:
  static constexpr double LowHz = 300;
  static constexpr double HighHz = 3400;
  static constexpr int BlockSamples = ResonatorBank::BlockSamples;
  static constexpr int Lanes = 24;  // the block's outputs and the two states, in whole vectors of 8
  static constexpr int FirstLane = BlockSamples, SecondLane = BlockSamples + 1;
  static_assert(SecondLane < Lanes);

  // For samples at `sampleRate`, smoothed with the pole of a resonator of `smoothingBandHz`.
  BandReference(double sampleRate, double smoothingBandHz, BankVectors vectors);
  void Step(const float* block) { step_(state_, block); }
  float Power() const { return state_.power; }
  // The section's state and the smoothed power are not above these limits.
  bool DecayedBelow(float power, float section) const;
  void Settle() { state_.power = state_.first = state_.second = 0; }

  struct State {
    alignas(32) float weight[BlockSamples][Lanes] = {};
    alignas(32) float fromFirst[Lanes] = {}, fromSecond[Lanes] = {};
    alignas(32) float powerWeight[Lanes] = {};  // (1 - p) p^(15 - m) on the outputs
    float first = 0, second = 0;                 // the section's state
    float power = 0;                             // smoothed with the pole p
    float blockPole = 0;                         // p^BlockSamples
  };

 private:
  void (*step_)(State& state, const float* block);
  State state_;
};

}  // namespace pc
