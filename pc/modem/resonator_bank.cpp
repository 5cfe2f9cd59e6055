/*
 * Measures how strongly audio sounds at each of a set of frequencies, by turning each tone down to
 * zero frequency and smoothing it with a one-pole low-pass, many resonators side by side in
 * vectors. The constructor works out the weights of a block's samples, so that a step needs one
 * weighted sum per resonator and one rotation of that sum. Rotations carry the phase from block to
 * block, so blocks must follow on without a gap unless SetRotationsAt names the new sample.
 */
#include "pc/modem/resonator_bank.h"

#include <cmath>
#include <cstring>

namespace pc {
namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double TwoPi = 2 * Pi;

// The same operations in the same order for any width: every width gives the same bits.
// Only the first N vectors are stepped: the lanes past the bank's resonators stay zero.
// A bank of few resonators sums each block in Split partial sums, so that its few vectors
// do not wait on one chain of additions; the same Split for both widths gives the same bits.
template <typename V, int N, int Split = 1>
[[gnu::always_inline]] inline void StepBank(ResonatorBank::State& b, const float* block) {
  constexpr int Width = sizeof(V) / sizeof(float);
  static_assert(Width == 4 || Width == 8);
  static_assert(N >= 1 && N * Width <= ResonatorBank::Lanes);
  static_assert(ResonatorBank::BlockSamples % Split == 0);
  // Sample k goes into partial sum k % Split, so with a Split of 4 samples 0, 4, 8 ... share one.
  // The sums start at zero for every block; what lasts between blocks is in the state.
  V partRe[Split][N] = {}, partIm[Split][N] = {};
#pragma GCC unroll 16
  for (int k = 0; k < ResonatorBank::BlockSamples; ++k) {
    const float x = block[k];
#pragma GCC unroll 8
    for (int v = 0; v < N; ++v) {
      V wr, wi;
      __builtin_memcpy(&wr, &b.weightRe[k][v * Width], sizeof wr);
      __builtin_memcpy(&wi, &b.weightIm[k][v * Width], sizeof wi);
      partRe[k % Split][v] += x * wr;
      partIm[k % Split][v] += x * wi;
    }
  }
  V accRe[N], accIm[N];
#pragma GCC unroll 8
  for (int v = 0; v < N; ++v) {
    accRe[v] = partRe[0][v];
    accIm[v] = partIm[0][v];
    if constexpr (Split == 4) {
      // The pairing is fixed because float addition rounds differently in another order, which
      // would break the equality between widths.
      accRe[v] = (partRe[0][v] + partRe[1][v]) + (partRe[2][v] + partRe[3][v]);
      accIm[v] = (partIm[0][v] + partIm[1][v]) + (partIm[2][v] + partIm[3][v]);
    } else {
      static_assert(Split == 1);
    }
  }
  V strongest = {};
#pragma GCC unroll 8
  for (int v = 0; v < N; ++v) {
    V zr, zi, rr, ri, sr, si;
    __builtin_memcpy(&zr, &b.zRe[v * Width], sizeof zr);
    __builtin_memcpy(&zi, &b.zIm[v * Width], sizeof zi);
    __builtin_memcpy(&rr, &b.rotRe[v * Width], sizeof rr);
    __builtin_memcpy(&ri, &b.rotIm[v * Width], sizeof ri);
    __builtin_memcpy(&sr, &b.stepRe[v * Width], sizeof sr);
    __builtin_memcpy(&si, &b.stepIm[v * Width], sizeof si);
    // The weights count the phase from the block's own first sample, so the sum is turned by
    // e^(-jwn) of that sample before it joins z. The old z fades by the pole's power for a whole
    // block.
    zr = b.blockPole * zr + (accRe[v] * rr - accIm[v] * ri);
    zi = b.blockPole * zi + (accRe[v] * ri + accIm[v] * rr);
    const V power = zr * zr + zi * zi;
    // The next block's rotation, kept on the unit circle.
    const V nr = rr * sr - ri * si;
    const V ni = rr * si + ri * sr;
    // One Newton step towards 1 / length, without a square root; it holds only near length 1. A
    // squared length of 1.0002 gives a gain of 0.9999, which brings it back to 1 within rounding.
    // Without it the rounding errors of each product would pile up and scale the sums.
    const V gain = 1.5f - 0.5f * (nr * nr + ni * ni);
    rr = nr * gain;
    ri = ni * gain;
    V peak;
    __builtin_memcpy(&peak, &b.peak[v * Width], sizeof peak);
    // The peak falls by a fixed factor per block and jumps up at once to a greater power, so it is
    // never below the current one.
    peak *= b.peakFall;
    peak = power > peak ? power : peak;
    strongest = power > strongest ? power : strongest;
    __builtin_memcpy(&b.peak[v * Width], &peak, sizeof peak);
    __builtin_memcpy(&b.zRe[v * Width], &zr, sizeof zr);
    __builtin_memcpy(&b.zIm[v * Width], &zi, sizeof zi);
    __builtin_memcpy(&b.rotRe[v * Width], &rr, sizeof rr);
    __builtin_memcpy(&b.rotIm[v * Width], &ri, sizeof ri);
    __builtin_memcpy(&b.power[v * Width], &power, sizeof power);
  }
  // The largest lane by halves: the powers are not negative, so any order gives the same.
  if constexpr (Width == 8) {
    const V upper = __builtin_shufflevector(strongest, strongest, 4, 5, 6, 7, 0, 1, 2, 3);
    strongest = upper > strongest ? upper : strongest;
  }
  // With four lanes this is the whole vector; with eight, the lower half already holds the larger
  // of each pair from the fold above.
  const Vector4 quarter = __builtin_shufflevector(strongest, strongest, 0, 1, 2, 3);
  const Vector4 pairs = __builtin_shufflevector(quarter, quarter, 2, 3, 0, 1);
  const Vector4 half = pairs > quarter ? pairs : quarter;
  const float most = half[1] > half[0] ? half[1] : half[0];
  b.strongest = most > 0 ? most : 0;
}

using StepFunction = void (*)(ResonatorBank::State& b, const float* block);

// The shared body is forced inline so that it is compiled for AVX2 here, while the rest of the
// file keeps the build's own target. It may run only where the CPU has AVX2.
template <int N, int Split = 1>
[[gnu::target("avx2")]] void StepBankWide(ResonatorBank::State& b, const float* block) { StepBank<Vector8, N, Split>(b, block); }
template <int N, int Split = 1>
void StepBankNarrow(ResonatorBank::State& b, const float* block) { StepBank<Vector4, N, Split>(b, block); }

// The step over as many vectors as hold `count` resonators.
StepFunction StepFor(int count, bool wide) {
  // Entry i steps i + 1 vectors; the assertions below tie the table lengths to Lanes, so a full
  // bank still finds its entry.
  constexpr StepFunction Wide[] = {StepBankWide<1>, StepBankWide<2>, StepBankWide<3>, StepBankWide<4>, StepBankWide<5>,
                                   StepBankWide<6>, StepBankWide<7>, StepBankWide<8>, StepBankWide<9>};
  constexpr StepFunction Narrow[] = {
      StepBankNarrow<1>,  StepBankNarrow<2>,  StepBankNarrow<3>,  StepBankNarrow<4>,  StepBankNarrow<5>,  StepBankNarrow<6>,
      StepBankNarrow<7>,  StepBankNarrow<8>,  StepBankNarrow<9>,  StepBankNarrow<10>, StepBankNarrow<11>, StepBankNarrow<12>,
      StepBankNarrow<13>, StepBankNarrow<14>, StepBankNarrow<15>, StepBankNarrow<16>, StepBankNarrow<17>, StepBankNarrow<18>};
  static_assert(sizeof Wide / sizeof Wide[0] * 8 == ResonatorBank::Lanes);
  static_assert(sizeof Narrow / sizeof Narrow[0] * 4 == ResonatorBank::Lanes);
  constexpr int FewLanes = 8;  // at most one wide vector
  // Both choices cover eight lanes with the same four partial sums, which keeps their results
  // equal.
  if (count <= FewLanes) return wide ? StepBankWide<1, 4> : StepBankNarrow<2, 4>;
  const int width = wide ? 8 : 4;
  // Rounded up: 20 resonators take 3 wide vectors or 5 narrow ones.
  const int vectors = count < 1 ? 1 : (count + width - 1) / width;
  return wide ? Wide[vectors - 1] : Narrow[vectors - 1];
}

}  // namespace

bool UseWideVectors(BankVectors vectors) {
  return vectors == BankVectors::Widest && __builtin_cpu_supports("avx2");
}

// Resonators beyond Lanes are dropped. The weights, the pole and the fall of the peaks all depend
// on the sample rate and the block length, so they are fixed here for the life of the bank.
ResonatorBank::ResonatorBank(const double* hz, int count, double sampleRate, const Tuning& tuning, BankVectors vectors)
    : count_(count < Lanes ? count : Lanes),
      sampleRate_(sampleRate),
      step_(StepFor(count_, UseWideVectors(vectors))) {
  const double p = std::exp(-Pi * tuning.bandHz / sampleRate);
  pole_ = static_cast<float>(p);
  state_.blockPole = static_cast<float>(std::pow(p, BlockSamples));
  // A power falls by peakFallDb over peakFallSeconds; the exponent takes the share of one block,
  // and the division by 10 is that of decibels of power.
  state_.peakFall =
      static_cast<float>(std::pow(10.0, -tuning.peakFallDb / 10 * (BlockSamples / sampleRate) / tuning.peakFallSeconds));
  for (int r = 0; r < count_; ++r) {
    hz_[r] = hz[r];
    omega_[r] = TwoPi * hz_[r] / sampleRate;
    for (int k = 0; k < BlockSamples; ++k) {
      // The last sample of a block enters at 1 - p and each earlier one is smaller by another
      // factor p, just as if the pole had been applied sample by sample.
      const double gain = (1 - p) * std::pow(p, BlockSamples - 1 - k);
      state_.weightRe[k][r] = static_cast<float>(gain * std::cos(omega_[r] * k));
      state_.weightIm[k][r] = static_cast<float>(-gain * std::sin(omega_[r] * k));
    }
    state_.stepRe[r] = static_cast<float>(std::cos(omega_[r] * BlockSamples));
    state_.stepIm[r] = static_cast<float>(-std::sin(omega_[r] * BlockSamples));
  }
  SetRotationsAt(0);
}

// e^(-jwn) for sample n, from the exact phase rather than by recurrence.
void ResonatorBank::SetRotationsAt(uint64_t sample) {
  for (int r = 0; r < count_; ++r) {
    const double turns = hz_[r] / sampleRate_ * static_cast<double>(sample);
    // Whole turns are dropped before the sine and cosine: 1000 Hz at 8000 samples a second is 1.5
    // turns at sample 12, so half a turn is left and the rotation is -1.
    const double angle = TwoPi * (turns - std::floor(turns));
    state_.rotRe[r] = static_cast<float>(std::cos(angle));
    state_.rotIm[r] = static_cast<float>(-std::sin(angle));
  }
  rotationsStale_ = false;
}

// A peak equal to `power` still passes, and so does a bank without resonators.
bool ResonatorBank::PeaksBelow(float power) const {
  for (int r = 0; r < count_; ++r)
    if (state_.peak[r] > power) return false;
  return true;
}

void ResonatorBank::Settle() {
  std::memset(state_.zRe, 0, sizeof state_.zRe);
  std::memset(state_.zIm, 0, sizeof state_.zIm);
  std::memset(state_.power, 0, sizeof state_.power);
  std::memset(state_.peak, 0, sizeof state_.peak);
  // The rotations are left as they were and only marked; SetRotationsAt clears the mark once they
  // match a sample again.
  rotationsStale_ = true;
}

}  // namespace pc
