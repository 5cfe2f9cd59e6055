// The tone-filter front end: halvings, the resonator bank, the band reference, the gate,
// and DSR edges from the selected resonator's phase.
#include "pc/modem/tone_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codec/tone_tables.h"
#include "platform/pit.h"

namespace pc {
namespace {

constexpr double TimerClocksPerSecond = Pit::ClockHz;
constexpr double Pi = 3.14159265358979323846;
constexpr double TwoPi = 2 * Pi;

// The bank runs at the lowest rate of 8 kHz or more that halvings of the audio reach.
constexpr uint32_t LowestBankRate = 8000;
// The 11-tap half-band filter of each halving; the taps between are 0, the centre is 1/2.
constexpr float HalvingOuter = 3.0f / 512, HalvingMiddle = -25.0f / 512, HalvingInner = 150.0f / 512;

constexpr double ResonatorBandHz = 20;
// The receiver's audio band for the band reference: one second-order band-pass section.
constexpr double BandLowHz = 300;
constexpr double BandHighHz = 3400;

// The gate. Powers are |z|^2; a sine of amplitude A gives A^2 / 4 in its resonator.
constexpr double RivalDistanceHz = 90;         // resonators closer than this are no rivals
constexpr double LeadRatio = 3.16227766;       // 5 dB over every rival
constexpr double LOverSevenRatio = 3.98107171; // 6 dB: 'L' must beat '7' by this, or '7' is taken
constexpr double LowestLevel = 3.16227766e-4;  // -70 dBFS, as the amplitude of a sine
constexpr double PurityRatio = 0.08912509;     // -10.5 dB: the tone's share of the band power
constexpr double PeakHoldRatio = 0.50118723;   // within 3 dB of its own peak hold
constexpr double PeakFallDb = 8.7;             // the peak hold falls this much ...
constexpr double PeakFallSeconds = 0.050;      // ... in this time
constexpr int OpeningBlocks = 4;               // leading blocks in a row that open the gate
// Audio below this level (-80 dBFS, a few steps of 16 bits, as dither in a squelched
// pause) can never bring a resonator up to LowestLevel. Once the bank has also decayed
// below it (these limits), its state is set to exact zeros, and such quiet blocks pass
// without being computed: the gate stays closed through them either way.
constexpr float QuietLevel = 1e-4f;
constexpr float SettledPower = QuietLevel * QuietLevel;
constexpr float SettledBand = QuietLevel * QuietLevel;
constexpr float SettledSection = 10 * QuietLevel;
constexpr uint8_t RowSeven = 7;
constexpr uint8_t RowL = 16;

double ToneHz(int row) { return TimerClocksPerSecond / TonePeriodClocks[row]; }

// One block through the bank: z <- p^16 z + e^(-jw n0) sum_k w_k x_k, vectorised across the
// resonators, Width lanes at a time. The same operations in the same order for any width:
// every width gives the same bits.
using Vector4 = float __attribute__((vector_size(4 * sizeof(float))));
using Vector8 = float __attribute__((vector_size(8 * sizeof(float))));

template <typename V>
[[gnu::always_inline]] inline void StepBank(ToneFilter::Bank& b, const float* block) {
  constexpr int Width = sizeof(V) / sizeof(float);
  static_assert(Width == 4 || Width == 8);
  constexpr int N = ToneFilter::Lanes / Width;
  V accRe[N] = {}, accIm[N] = {}, accBand[N] = {};
  for (int k = 0; k < ToneFilter::BlockSamples; ++k) {
    const float x = block[k];
#pragma GCC unroll 8
    for (int v = 0; v < N; ++v) {
      V wr, wi, wb;
      __builtin_memcpy(&wr, &b.weightRe[k][v * Width], sizeof wr);
      __builtin_memcpy(&wi, &b.weightIm[k][v * Width], sizeof wi);
      __builtin_memcpy(&wb, &b.bandWeight[k][v * Width], sizeof wb);
      accRe[v] += x * wr;
      accIm[v] += x * wi;
      accBand[v] += x * wb;
    }
  }
  // The band reference: its outputs and new state, the power of the outputs.
  float outputs[ToneFilter::Lanes];
  V powerSum = {};
#pragma GCC unroll 8
  for (int v = 0; v < N; ++v) {
    V first, second, weight;
    __builtin_memcpy(&first, &b.bandFromFirst[v * Width], sizeof first);
    __builtin_memcpy(&second, &b.bandFromSecond[v * Width], sizeof second);
    __builtin_memcpy(&weight, &b.powerWeight[v * Width], sizeof weight);
    const V y = accBand[v] + b.bandFirst * first + b.bandSecond * second;
    powerSum += weight * y * y;
    __builtin_memcpy(&outputs[v * Width], &y, sizeof y);
  }
  float sum = 0;
  for (int lane = 0; lane < Width; ++lane) sum += powerSum[lane];
  b.bandFirst = outputs[ToneFilter::BandFirstLane];
  b.bandSecond = outputs[ToneFilter::BandSecondLane];
  b.bandPower = b.blockPole * b.bandPower + sum;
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
    zr = b.blockPole * zr + (accRe[v] * rr - accIm[v] * ri);
    zi = b.blockPole * zi + (accRe[v] * ri + accIm[v] * rr);
    const V power = zr * zr + zi * zi;
    // The next block's rotation, kept on the unit circle.
    const V nr = rr * sr - ri * si;
    const V ni = rr * si + ri * sr;
    const V gain = 1.5f - 0.5f * (nr * nr + ni * ni);
    rr = nr * gain;
    ri = ni * gain;
    V peak;
    __builtin_memcpy(&peak, &b.peak[v * Width], sizeof peak);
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
  float most = 0;
  for (int lane = 0; lane < Width; ++lane) most = strongest[lane] > most ? strongest[lane] : most;
  b.strongest = most;
}

[[gnu::target("avx2")]] void StepBankWide(ToneFilter::Bank& b, const float* block) { StepBank<Vector8>(b, block); }
void StepBankNarrow(ToneFilter::Bank& b, const float* block) { StepBank<Vector4>(b, block); }

// How many samples from the start are exact zeros (+0 or -0); whole groups are tested by
// their bits at once, with the sign shifted out.
size_t ZerosAtStart(const float* samples, size_t count) {
  using Lanes = uint32_t __attribute__((vector_size(16)));
  constexpr size_t LaneCount = sizeof(Lanes) / sizeof(float);
  constexpr size_t Group = 32;
  size_t zeros = 0;
  for (; zeros + Group <= count; zeros += Group) {
    Lanes any{};
    for (size_t k = 0; k < Group; k += LaneCount) {
      Lanes bits;
      std::memcpy(&bits, samples + zeros + k, sizeof bits);
      any |= bits;
    }
    any <<= 1;
    if ((any[0] | any[1] | any[2] | any[3]) != 0) break;
  }
  while (zeros < count && samples[zeros] == 0.0f) ++zeros;
  return zeros;
}

}  // namespace

ToneFilter::ToneFilter(uint32_t sampleRate, BankVectors vectors)
    : sampleRate_(sampleRate),
      bankStep_(vectors == BankVectors::Widest && __builtin_cpu_supports("avx2") ? StepBankWide : StepBankNarrow) {
  while (sampleRate / (2 * decimation_) >= LowestBankRate) {
    decimation_ *= 2;
    halvings_.emplace_back();
  }
  bankRate_ = static_cast<double>(sampleRate) / decimation_;
  const double p = std::exp(-Pi * ResonatorBandHz / bankRate_);
  pole_ = static_cast<float>(p);
  bank_.blockPole = static_cast<float>(std::pow(p, BlockSamples));
  bank_.peakFall = static_cast<float>(std::pow(10.0, -PeakFallDb / 10 * (BlockSamples / bankRate_) / PeakFallSeconds));
  for (int r = 0; r < Rows; ++r) {
    rowHz_[r] = ToneHz(r + 1);
    omega_[r] = TwoPi * rowHz_[r] / bankRate_;
    for (int k = 0; k < BlockSamples; ++k) {
      const double gain = (1 - p) * std::pow(p, BlockSamples - 1 - k);
      bank_.weightRe[k][r] = static_cast<float>(gain * std::cos(omega_[r] * k));
      bank_.weightIm[k][r] = static_cast<float>(-gain * std::sin(omega_[r] * k));
    }
    bank_.stepRe[r] = static_cast<float>(std::cos(omega_[r] * BlockSamples));
    bank_.stepIm[r] = static_cast<float>(-std::sin(omega_[r] * BlockSamples));
  }
  for (int r = 0; r < Rows; ++r)
    for (int other = 0; other < Rows; ++other)
      if (std::fabs(rowHz_[other] - rowHz_[r]) > RivalDistanceHz) rivals_[r] |= 1u << other;
  SetRotationsAt(0);
  // The band reference's band-pass by the bilinear transform, its edges pre-warped:
  // B s / (s^2 + B s + W0^2) with W0^2 = Wl Wh and B = Wh - Wl.
  const double low = std::tan(Pi * BandLowHz / bankRate_), high = std::tan(Pi * BandHighHz / bankRate_);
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
    lanes[BandFirstLane] = static_cast<float>(first);
    lanes[BandSecondLane] = static_cast<float>(second);
  };
  for (int k = 0; k < BlockSamples; ++k) run(k, 0, 0, bank_.bandWeight[k]);
  run(-1, 1, 0, bank_.bandFromFirst);
  run(-1, 0, 1, bank_.bandFromSecond);
  for (int m = 0; m < BlockSamples; ++m) bank_.powerWeight[m] = static_cast<float>((1 - p) * std::pow(p, BlockSamples - 1 - m));
  for (std::vector<float>& s : scratch_) s.resize(ChunkLimit);
}

double ToneFilter::EdgeLatencySamples() const { return (BlockSamples + 1.0) * decimation_; }

// e^(-jwn) for bank sample n, from the exact phase rather than by recurrence.
void ToneFilter::SetRotationsAt(uint64_t bankSample) {
  for (int r = 0; r < Rows; ++r) {
    const double turns = rowHz_[r] / bankRate_ * static_cast<double>(bankSample);
    const double angle = TwoPi * (turns - std::floor(turns));
    bank_.rotRe[r] = static_cast<float>(std::cos(angle));
    bank_.rotIm[r] = static_cast<float>(-std::sin(angle));
  }
  rotationsStale_ = false;
}

size_t ToneFilter::Halve(Halving& stage, const float* in, size_t count, float* out) {
  // x holds the history, then the new inputs; an output ends at each odd-numbered input,
  // the window x[i] .. x[i + 10] for i = first, first + 2, ... Its taps 0, 2, 4, 6, 8, 10
  // are every other sample from x[i] on (the even phase), its centre 5 is in the other.
  constexpr size_t Slack = 32;  // the phases are split four pairs at a time, past the end
  float x[HalvingTaps - 1 + ChunkLimit + Slack];
  std::memcpy(x, stage.history, sizeof stage.history);
  std::memcpy(x + HalvingTaps - 1, in, count * sizeof(float));
  std::memset(x + HalvingTaps - 1 + count, 0, Slack * sizeof(float));
  const size_t first = stage.odd ? 0 : 1;
  const size_t outputs = count > first ? (count - first + 1) / 2 : 0;
  // The two phases side by side, four outputs' worth at a time.
  float even[ChunkLimit / 2 + Slack], odd[ChunkLimit / 2 + Slack];
  const size_t pairs = outputs + HalvingTaps / 2;
  for (size_t q = 0; q < pairs; q += 4) {
    Vector4 a, b;
    std::memcpy(&a, x + first + 2 * q, sizeof a);
    std::memcpy(&b, x + first + 2 * q + 4, sizeof b);
    const Vector4 e = __builtin_shufflevector(a, b, 0, 2, 4, 6), o = __builtin_shufflevector(a, b, 1, 3, 5, 7);
    std::memcpy(even + q, &e, sizeof e);
    std::memcpy(odd + q, &o, sizeof o);
  }
  size_t m = 0;
  for (; m + 4 <= outputs; m += 4) {
    Vector4 e0, e1, e2, e3, e4, e5, centre;
    std::memcpy(&e0, even + m, sizeof e0);
    std::memcpy(&e1, even + m + 1, sizeof e1);
    std::memcpy(&e2, even + m + 2, sizeof e2);
    std::memcpy(&e3, even + m + 3, sizeof e3);
    std::memcpy(&e4, even + m + 4, sizeof e4);
    std::memcpy(&e5, even + m + 5, sizeof e5);
    std::memcpy(&centre, odd + m + 2, sizeof centre);
    const Vector4 y = HalvingOuter * (e0 + e5) + HalvingMiddle * (e1 + e4) + HalvingInner * (e2 + e3) + 0.5f * centre;
    std::memcpy(out + m, &y, sizeof y);
  }
  for (; m < outputs; ++m)
    out[m] = HalvingOuter * (even[m] + even[m + 5]) + HalvingMiddle * (even[m + 1] + even[m + 4]) +
             HalvingInner * (even[m + 2] + even[m + 3]) + 0.5f * odd[m + 2];
  std::memcpy(stage.history, x + count, sizeof stage.history);
  if (count & 1) stage.odd = !stage.odd;
  return outputs;
}

void ToneFilter::Push(const float* samples, size_t count) {
  if (finished_) return;
  while (count > 0) {
    size_t n = count < ChunkLimit ? count : ChunkLimit;
    if (Settled()) {
      // A settled line fed exact zeros stays exactly settled: only count the samples.
      size_t zeros = ZerosAtStart(samples, count);
      if (zeros >= SkippableZeros) {
        SkipZeros(zeros);
        samples += zeros;
        count -= zeros;
        continue;
      }
    }
    const float* in = samples;
    size_t m = n;
    for (size_t s = 0; s < halvings_.size(); ++s) {
      float* out = scratch_[s & 1].data();
      m = Halve(halvings_[s], in, m, out);
      in = out;
    }
    PushBank(in, m);
    samples += n;
    count -= n;
  }
}

void ToneFilter::PushBank(const float* samples, size_t count) {
  while (count > 0) {
    const size_t n = std::min(count, static_cast<size_t>(BlockSamples - filled_));
    std::memcpy(block_ + filled_, samples, n * sizeof(float));
    filled_ += static_cast<int>(n);
    samples += n;
    count -= n;
    if (filled_ == BlockSamples) {
      ProcessBlock();
      filled_ = 0;
    }
  }
}

// Exact zeros into a settled line: the halvings' parity and the bank's count move on, and
// whole blocks pass without being computed: they would leave every state at zero.
void ToneFilter::SkipZeros(size_t zeros) {
  uint64_t m = zeros;
  for (Halving& stage : halvings_) {
    const uint64_t outputs = (m + (stage.odd ? 1 : 0)) / 2;
    if (m & 1) stage.odd = !stage.odd;
    m = outputs;
  }
  while (m > 0 && filled_ != 0) {  // the block begun holds only zeros
    block_[filled_++] = 0;
    --m;
    if (filled_ == BlockSamples) {
      filled_ = 0;
      blockStart_ += BlockSamples;
    }
  }
  const uint64_t blocks = m / BlockSamples;
  blockStart_ += blocks * BlockSamples;
  m -= blocks * BlockSamples;
  for (; m > 0; --m) block_[filled_++] = 0;
}

bool ToneFilter::Settled() const {
  if (!bankSettled_) return false;
  for (const Halving& stage : halvings_)
    for (float h : stage.history)
      if (h != 0) return false;
  for (int i = 0; i < filled_; ++i)
    if (block_[i] != 0) return false;
  return true;
}

// Every sample below QuietLevel, by the bits of its magnitude (a NaN is never quiet),
// four at a time.
bool ToneFilter::QuietBlock() const {
  using Bits4 = uint32_t __attribute__((vector_size(4 * sizeof(uint32_t))));
  uint32_t quietBits;
  std::memcpy(&quietBits, &QuietLevel, sizeof quietBits);
  Bits4 loud = {};
  for (int k = 0; k < BlockSamples; k += 4) {
    Bits4 b;
    std::memcpy(&b, &block_[k], sizeof b);
    loud |= (b & 0x7FFFFFFFu) >= quietBits;
  }
  return (loud[0] | loud[1] | loud[2] | loud[3]) == 0;
}

void ToneFilter::ProcessBlock() {
  // A settled bank stays settled through quiet audio: nothing to compute.
  if (bankSettled_ && QuietBlock()) {
    blockStart_ += BlockSamples;
    return;
  }
  if (rotationsStale_) SetRotationsAt(blockStart_);
  bankSettled_ = false;

  // The gate can open in this block only on the row that led the last one: its state
  // before the block starts DSR through it.
  const int candidate = leader_ != 0 ? leader_ - 1 : 0;
  const float startRe = bank_.zRe[candidate], startIm = bank_.zIm[candidate];
  const float startRotRe = bank_.rotRe[candidate], startRotIm = bank_.rotIm[candidate];
  bankStep_(bank_, block_);

  // The gate.
  const uint8_t lead = LeadingRow();
  if (lead != 0 && lead == leader_) {
    ++leadingBlocks_;
  } else {
    leadingBlocks_ = lead != 0 ? 1 : 0;
  }
  leader_ = lead;
  if (selected_ != 0 && lead != selected_) selected_ = 0;
  if (selected_ == 0 && leadingBlocks_ >= OpeningBlocks) selected_ = lead;

  if (selected_ != 0) {
    FollowSelected(startRe, startIm, startRotRe, startRotIm);
  } else {
    followed_ = 0;
  }
  blockStart_ += BlockSamples;

  SettleIfDecayed();
}

// After a quiet block, once everything has decayed below any level the gate can open on,
// the state becomes exact zeros, and quiet blocks after it are skipped. (A weak tone
// that is only building up is not quiet, so it is never cut short.) The cheap tests first.
void ToneFilter::SettleIfDecayed() {
  if (bank_.bandPower > SettledBand || selected_ != 0 || leader_ != 0) return;
  if (std::fabs(bank_.bandFirst) > SettledSection || std::fabs(bank_.bandSecond) > SettledSection) return;
  for (int r = 0; r < Rows; ++r)
    if (bank_.peak[r] > SettledPower) return;
  if (!QuietBlock()) return;
  std::memset(bank_.zRe, 0, sizeof bank_.zRe);
  std::memset(bank_.zIm, 0, sizeof bank_.zIm);
  std::memset(bank_.power, 0, sizeof bank_.power);
  std::memset(bank_.peak, 0, sizeof bank_.peak);
  bank_.bandPower = bank_.bandFirst = bank_.bandSecond = 0;
  leadingBlocks_ = 0;
  followed_ = 0;
  bankSettled_ = true;
  rotationsStale_ = true;
}

// The row whose resonator leads after this block, or 0.
uint8_t ToneFilter::LeadingRow() const {
  const float* power = bank_.power;
  const float strongest = bank_.strongest;
  // The cheap tests first: in noise, purity fails in most blocks.
  if (strongest < LowestLevel * LowestLevel / 4) return 0;
  if (2 * strongest < bank_.bandPower * PurityRatio) return 0;
  int best = 0;
  while (best + 1 < Rows && power[best] != strongest) ++best;
  if (strongest < bank_.peak[best] * PeakHoldRatio) return 0;
  const float beaten = strongest / static_cast<float>(LeadRatio);
  for (int r = 0; r < Rows; ++r)
    if ((rivals_[best] >> r & 1) && power[r] > beaten) return 0;
  if (best + 1 == RowL && strongest < power[RowSeven - 1] * LOverSevenRatio) return RowSeven;
  return static_cast<uint8_t>(best + 1);
}

// DSR through the block just computed: the selected resonator run sample by sample at its
// own frequency, u_n = z_n e^(jwn) = p e^(jw) u_(n-1) + (1 - p) x_n, from its state before
// the block when the gate has just opened on it; an edge wherever Re(u) changes sign, timed
// between the two samples by the phase of u, which turns evenly within a sample.
void ToneFilter::FollowSelected(double zRe, double zIm, double rotRe, double rotIm) {
  const int r = selected_ - 1;
  const double w = omega_[r];
  const double p = pole_, gain = 1 - p;
  const double cosW = std::cos(w), sinW = std::sin(w);
  const double turnRe = p * cosW, turnIm = p * sinW;
  double uRe = outRe_, uIm = outIm_;
  if (followed_ != selected_) {
    // e^(jw (n0 - 1)) = conj(rot) e^(-jw), with rot = e^(-jw n0).
    const double eRe = rotRe * cosW - rotIm * sinW, eIm = -rotRe * sinW - rotIm * cosW;
    uRe = zRe * eRe - zIm * eIm;
    uIm = zRe * eIm + zIm * eRe;
    followed_ = selected_;
  }
  for (int k = 0; k < BlockSamples; ++k) {
    const double nRe = turnRe * uRe - turnIm * uIm + gain * block_[k];
    const double nIm = turnRe * uIm + turnIm * uRe;
    if ((nRe > 0) != (uRe > 0)) AddEdge(blockStart_ + k, CrossingFraction(uRe, uIm, nRe, nIm));
    uRe = nRe;
    uIm = nIm;
  }
  outRe_ = uRe;
  outIm_ = uIm;
}

// Where between two samples of a turning phasor its real part crosses zero, 0 to 1: the
// phase taken to turn evenly from the first to the second.
double ToneFilter::CrossingFraction(double fromRe, double fromIm, double toRe, double toIm) {
  const double turn = std::atan2(fromRe * toIm - fromIm * toRe, fromRe * toRe + fromIm * toIm);
  if (!(turn > 0)) return fromRe / (fromRe - toRe);  // not turning forward: the straight line
  double past = std::fmod(std::atan2(fromIm, fromRe) - Pi / 2, Pi);  // beyond the last crossing
  if (past < 0) past += Pi;
  const double fraction = (Pi - past) / turn;
  return fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
}

// An edge `fraction` of the way from bank sample index - 1 to bank sample index.
void ToneFilter::AddEdge(uint64_t index, double fraction) {
  if (index == 0) {  // before the first sample: at sample 0
    edges_.push_back(0);
    return;
  }
  const uint64_t input = (index - 1) * decimation_;
  const uint64_t scaled = input * static_cast<uint64_t>(TimerClocksPerSecond);
  const uint64_t whole = scaled / sampleRate_;
  const double rest = static_cast<double>(scaled % sampleRate_) + fraction * decimation_ * TimerClocksPerSecond;
  edges_.push_back(whole + static_cast<uint64_t>(rest / sampleRate_ + 0.5));
}

void ToneFilter::Finish() {
  if (finished_) return;
  // Silence after the end carries the last samples through the halvings and the block.
  const std::vector<float> tail((HalvingTaps + BlockSamples) * decimation_, 0.0f);
  Push(tail.data(), tail.size());
  finished_ = true;
}

bool ToneFilter::PopEdge(uint64_t& clock) {
  if (edges_.empty()) return false;
  clock = edges_.front();
  edges_.pop_front();
  return true;
}

}  // namespace pc
