#include "pc/modem/band_reference.h"

#include <cmath>

namespace pc {
namespace {

constexpr double Pi = 3.14159265358979323846;

// The same lanes and sums as a resonator bank's step of the same width.
template <typename V>
[[gnu::always_inline]] inline void StepBand(BandReference::State& b, const float* block) {
  constexpr int Width = sizeof(V) / sizeof(float);
  constexpr int N = BandReference::Lanes / Width;
  V acc[N] = {};
  for (int k = 0; k < BandReference::BlockSamples; ++k) {
    const float x = block[k];
#pragma GCC unroll 8
    for (int v = 0; v < N; ++v) {
      V w;
      __builtin_memcpy(&w, &b.weight[k][v * Width], sizeof w);
      acc[v] += x * w;
    }
  }
  float outputs[BandReference::Lanes];
  V powerSum = {};
#pragma GCC unroll 8
  for (int v = 0; v < N; ++v) {
    V first, second, weight;
    __builtin_memcpy(&first, &b.fromFirst[v * Width], sizeof first);
    __builtin_memcpy(&second, &b.fromSecond[v * Width], sizeof second);
    __builtin_memcpy(&weight, &b.powerWeight[v * Width], sizeof weight);
    const V y = acc[v] + b.first * first + b.second * second;
    powerSum += weight * y * y;
    __builtin_memcpy(&outputs[v * Width], &y, sizeof y);
  }
  float sum = 0;
  for (int lane = 0; lane < Width; ++lane) sum += powerSum[lane];
  b.first = outputs[BandReference::FirstLane];
  b.second = outputs[BandReference::SecondLane];
  b.power = b.blockPole * b.power + sum;
}

[[gnu::target("avx2")]] void StepBandWide(BandReference::State& b, const float* block) { StepBand<Vector8>(b, block); }
void StepBandNarrow(BandReference::State& b, const float* block) { StepBand<Vector4>(b, block); }

}  // namespace

BandReference::BandReference(double sampleRate, double smoothingBandHz, BankVectors vectors)
    : step_(UseWideVectors(vectors) ? StepBandWide : StepBandNarrow) {
  const double p = std::exp(-Pi * smoothingBandHz / sampleRate);
  state_.blockPole = static_cast<float>(std::pow(p, BlockSamples));
  // The band-pass by the bilinear transform, its edges pre-warped:
  // B s / (s^2 + B s + W0^2) with W0^2 = Wl Wh and B = Wh - Wl.
  const double low = std::tan(Pi * LowHz / sampleRate), high = std::tan(Pi * HighHz / sampleRate);
  const double width = high - low, centre2 = low * high, norm = 1 + width + centre2;
  const double b0 = width / norm, a1 = 2 * (centre2 - 1) / norm, a2 = (1 - width + centre2) / norm;
  // The section is linear: its block tables are its answers to one unit input each.
  auto run = [&](int impulse, double first, double second, float* lanes) {
    for (int m = 0; m < BlockSamples; ++m) {  // y = b0 x + s1; s1 = s2 - a1 y; s2 = -b0 x - a2 y
      const double x = m == impulse ? 1 : 0;
      const double y = b0 * x + first;
      first = second - a1 * y;
      second = -b0 * x - a2 * y;
      lanes[m] = static_cast<float>(y);
    }
    lanes[FirstLane] = static_cast<float>(first);
    lanes[SecondLane] = static_cast<float>(second);
  };
  for (int k = 0; k < BlockSamples; ++k) run(k, 0, 0, state_.weight[k]);
  run(-1, 1, 0, state_.fromFirst);
  run(-1, 0, 1, state_.fromSecond);
  for (int m = 0; m < BlockSamples; ++m) state_.powerWeight[m] = static_cast<float>((1 - p) * std::pow(p, BlockSamples - 1 - m));
}

bool BandReference::DecayedBelow(float power, float section) const {
  return !(state_.power > power) && !(std::fabs(state_.first) > section) && !(std::fabs(state_.second) > section);
}

}  // namespace pc
