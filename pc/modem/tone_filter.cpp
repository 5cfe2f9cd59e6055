// The tone-filter front end: halvings, the resonator bank, the band reference, the gate,
// and DSR edges from the selected resonator's phase.
#include "pc/modem/tone_filter.h"

#include <cmath>
#include <cstring>

#include "codec/tone_tables.h"

namespace pc {
namespace {

constexpr double TimerClocksPerSecond = 1193180;
constexpr double Pi = 3.14159265358979323846;
constexpr double TwoPi = 2 * Pi;

// The bank runs at the lowest rate of 8 kHz or more that halvings of the audio reach.
constexpr uint32_t LowestBankRate = 8000;
// The 11-tap half-band filter of each halving; the taps between are 0, the centre is 1/2.
constexpr float HalvingOuter = 3.0f / 512, HalvingMiddle = -25.0f / 512, HalvingInner = 150.0f / 512;

constexpr double ResonatorBandHz = 20;
// The receiver's audio band for the band reference: second-order Butterworth sections.
constexpr double BandLowHz = 300;
constexpr double BandHighHz = 3400;
constexpr double ButterworthQ = 0.70710678;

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
// How much of the resonator's own phase deviation from its centre the output follows.
constexpr double PhaseFollowing = 1.0;
// Below these the bank has decayed to nothing: its state is set to exact zeros, so a
// silence is then skipped in whole blocks.
constexpr float SettledPower = 1e-16f;
constexpr double SettledBand = 1e-16;
constexpr double SettledSection = 1e-12;
constexpr uint8_t RowSeven = 7;
constexpr uint8_t RowL = 16;

double ToneHz(int row) { return TimerClocksPerSecond / TonePeriodClocks[row]; }

void SetBiquad(double b0, double b1, double b2, double a1, double a2, double norm, double* out) {
  out[0] = b0 * norm;
  out[1] = b1 * norm;
  out[2] = b2 * norm;
  out[3] = a1 * norm;
  out[4] = a2 * norm;
}

}  // namespace

ToneFilter::ToneFilter(uint32_t sampleRate) : sampleRate_(sampleRate) {
  while (sampleRate / (2 * decimation_) >= LowestBankRate) {
    decimation_ *= 2;
    halvings_.emplace_back();
  }
  bankRate_ = static_cast<double>(sampleRate) / decimation_;
  const double p = std::exp(-Pi * ResonatorBandHz / bankRate_);
  pole_ = static_cast<float>(p);
  blockPole_ = static_cast<float>(std::pow(p, BlockSamples));
  peakFall_ = static_cast<float>(std::pow(10.0, -PeakFallDb / 10 * (BlockSamples / bankRate_) / PeakFallSeconds));
  for (int r = 0; r < Rows; ++r) {
    rowHz_[r] = ToneHz(r + 1);
    omega_[r] = TwoPi * rowHz_[r] / bankRate_;
    const int v = r / VectorLanes, lane = r % VectorLanes;
    for (int k = 0; k < BlockSamples; ++k) {
      const double gain = (1 - p) * std::pow(p, BlockSamples - 1 - k);
      weightRe_[k][v][lane] = static_cast<float>(gain * std::cos(omega_[r] * k));
      weightIm_[k][v][lane] = static_cast<float>(-gain * std::sin(omega_[r] * k));
    }
    stepRe_[v][lane] = static_cast<float>(std::cos(omega_[r] * BlockSamples));
    stepIm_[v][lane] = static_cast<float>(-std::sin(omega_[r] * BlockSamples));
  }
  SetRotationsAt(0);
  // The band reference's sections by the bilinear transform, pre-warped at their corners.
  double c[5];
  const double kl = std::tan(Pi * BandHighHz / bankRate_);
  SetBiquad(kl * kl, 2 * kl * kl, kl * kl, 2 * (kl * kl - 1), 1 - kl / ButterworthQ + kl * kl,
            1 / (1 + kl / ButterworthQ + kl * kl), c);
  lowPass_ = Biquad{c[0], c[1], c[2], c[3], c[4]};
  const double kh = std::tan(Pi * BandLowHz / bankRate_);
  SetBiquad(1, -2, 1, 2 * (kh * kh - 1), 1 - kh / ButterworthQ + kh * kh, 1 / (1 + kh / ButterworthQ + kh * kh), c);
  highPass_ = Biquad{c[0], c[1], c[2], c[3], c[4]};
  for (std::vector<float>& s : scratch_) s.resize(ChunkLimit);
}

double ToneFilter::EdgeLatencySamples() const { return (BlockSamples + 1.0) * decimation_; }

// e^(-jwn) for bank sample n, from the exact phase rather than by recurrence.
void ToneFilter::SetRotationsAt(uint64_t bankSample) {
  for (int r = 0; r < Rows; ++r) {
    const double turns = rowHz_[r] / bankRate_ * static_cast<double>(bankSample);
    const double angle = TwoPi * (turns - std::floor(turns));
    rotRe_[r / VectorLanes][r % VectorLanes] = static_cast<float>(std::cos(angle));
    rotIm_[r / VectorLanes][r % VectorLanes] = static_cast<float>(-std::sin(angle));
  }
  rotationsStale_ = false;
}

size_t ToneFilter::Halve(Halving& stage, const float* in, size_t count, float* out) {
  // x holds the history, then the new inputs; an output ends at each odd-numbered input.
  float x[HalvingTaps - 1 + ChunkLimit];
  std::memcpy(x, stage.history, sizeof stage.history);
  std::memcpy(x + HalvingTaps - 1, in, count * sizeof(float));
  size_t produced = 0;
  for (size_t i = stage.odd ? 0 : 1; i < count; i += 2) {
    const float* w = x + i;  // w[0] .. w[10]: the window ending at input i
    out[produced++] = HalvingOuter * (w[0] + w[10]) + HalvingMiddle * (w[2] + w[8]) +
                      HalvingInner * (w[4] + w[6]) + 0.5f * w[5];
  }
  std::memcpy(stage.history, x + count, sizeof stage.history);
  if (count & 1) stage.odd = !stage.odd;
  return produced;
}

void ToneFilter::Push(const float* samples, size_t count) {
  if (finished_) return;
  while (count > 0) {
    size_t n = count < ChunkLimit ? count : ChunkLimit;
    if (Settled()) {
      // A settled line fed exact zeros stays exactly settled: only count the samples.
      size_t zeros = 0;
      while (zeros < count && samples[zeros] == 0.0f) ++zeros;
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
  for (size_t i = 0; i < count; ++i) {
    block_[filled_++] = samples[i];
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

void ToneFilter::ProcessBlock() {
  bool silent = true;
  for (int k = 0; k < BlockSamples; ++k) silent &= block_[k] == 0;
  if (silent && bankSettled_) {
    blockStart_ += BlockSamples;
    return;
  }
  if (rotationsStale_) SetRotationsAt(blockStart_);
  bankSettled_ = false;

  // The bank: z <- p^16 z + e^(-jw n0) sum_k w_k x_k.
  Vector startRe[Vectors], startIm[Vectors], startRotRe[Vectors], startRotIm[Vectors];
  Vector power[Vectors];
  for (int v = 0; v < Vectors; ++v) {
    Vector accRe = {}, accIm = {};
    for (int k = 0; k < BlockSamples; ++k) {
      accRe += block_[k] * weightRe_[k][v];
      accIm += block_[k] * weightIm_[k][v];
    }
    const Vector rr = rotRe_[v], ri = rotIm_[v];
    startRe[v] = zRe_[v];
    startIm[v] = zIm_[v];
    startRotRe[v] = rr;
    startRotIm[v] = ri;
    zRe_[v] = blockPole_ * zRe_[v] + (accRe * rr - accIm * ri);
    zIm_[v] = blockPole_ * zIm_[v] + (accRe * ri + accIm * rr);
    power[v] = zRe_[v] * zRe_[v] + zIm_[v] * zIm_[v];
    // The next block's rotation, kept on the unit circle.
    const Vector nr = rr * stepRe_[v] - ri * stepIm_[v];
    const Vector ni = rr * stepIm_[v] + ri * stepRe_[v];
    const Vector gain = 1.5f - 0.5f * (nr * nr + ni * ni);
    rotRe_[v] = nr * gain;
    rotIm_[v] = ni * gain;
  }

  // The band reference.
  const double p = pole_;
  double band = bandPower_;
  Biquad lp = lowPass_, hp = highPass_;
  for (int k = 0; k < BlockSamples; ++k) {
    const double x = block_[k];
    const double y = lp.b0 * x + lp.z1;
    lp.z1 = lp.b1 * x - lp.a1 * y + lp.z2;
    lp.z2 = lp.b2 * x - lp.a2 * y;
    const double b = hp.b0 * y + hp.z1;
    hp.z1 = hp.b1 * y - hp.a1 * b + hp.z2;
    hp.z2 = hp.b2 * y - hp.a2 * b;
    band = p * band + (1 - p) * b * b;
  }
  bandPower_ = band;
  lowPass_ = lp;
  highPass_ = hp;

  for (int r = 0; r < Rows; ++r) {
    power_[r] = power[r / VectorLanes][r % VectorLanes];
    const float held = peak_[r] * peakFall_;
    peak_[r] = power_[r] > held ? power_[r] : held;
  }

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
    const int r = selected_ - 1, v = r / VectorLanes, lane = r % VectorLanes;
    FollowSelected(startRe[v][lane], startIm[v][lane], startRotRe[v][lane], startRotIm[v][lane]);
  } else {
    followed_ = 0;
  }
  blockStart_ += BlockSamples;

  if (silent) SettleIfDecayed();
}

// After a silent block: once everything has decayed far below any level the gate looks
// at, the state becomes exact zeros, and silence after it is skipped.
void ToneFilter::SettleIfDecayed() {
  if (selected_ != 0 || leader_ != 0) return;
  if (bandPower_ > SettledBand) return;
  for (const Biquad* f : {&lowPass_, &highPass_})
    if (std::fabs(f->z1) > SettledSection || std::fabs(f->z2) > SettledSection) return;
  for (int r = 0; r < Rows; ++r)
    if (peak_[r] > SettledPower) return;
  for (int v = 0; v < Vectors; ++v) {
    zRe_[v] = Vector{};
    zIm_[v] = Vector{};
  }
  for (int r = 0; r < Rows; ++r) peak_[r] = power_[r] = 0;
  bandPower_ = 0;
  lowPass_.z1 = lowPass_.z2 = highPass_.z1 = highPass_.z2 = 0;
  leadingBlocks_ = 0;
  followed_ = 0;
  bankSettled_ = true;
  rotationsStale_ = true;
}

// The row whose resonator leads after this block, or 0.
uint8_t ToneFilter::LeadingRow() const {
  int best = 0;
  for (int r = 1; r < Rows; ++r)
    if (power_[r] > power_[best]) best = r;
  const double strongest = power_[best];
  if (strongest < LowestLevel * LowestLevel / 4) return 0;
  for (int r = 0; r < Rows; ++r) {
    if (std::fabs(rowHz_[r] - rowHz_[best]) <= RivalDistanceHz) continue;
    if (strongest < power_[r] * LeadRatio) return 0;
  }
  if (2 * strongest < bandPower_ * PurityRatio) return 0;
  if (strongest < peak_[best] * PeakHoldRatio) return 0;
  if (best + 1 == RowL && strongest < power_[RowSeven - 1] * LOverSevenRatio) return RowSeven;
  return static_cast<uint8_t>(best + 1);
}

// DSR through the block just computed: the selected resonator run sample by sample from
// its state before the block, its phase followed, an edge wherever the output
// Re(z e^(jwn)) crosses zero, timed by the phase between the two samples.
void ToneFilter::FollowSelected(double zRe, double zIm, double rotRe, double rotIm) {
  const int r = selected_ - 1;
  const double w = omega_[r];
  const double p = pole_, gain = 1 - p;
  const double stepRe = std::cos(w), stepIm = -std::sin(w);
  if (followed_ != selected_) {
    // The output starts in the resonator's phase at the sample before the block:
    // arg(z) + w (n0 - 1), with e^(-jw n0) = rot.
    const double theta = std::atan2(zIm, zRe) - std::atan2(rotIm, rotRe) - w;
    double h = std::fmod(theta - Pi / 2, Pi);
    if (h < 0) h += Pi;
    halfPhase_ = h;
    followed_ = selected_;
  }
  double h = halfPhase_;
  for (int k = 0; k < BlockSamples; ++k) {
    const double x = block_[k];
    const double nRe = p * zRe + gain * x * rotRe;
    const double nIm = p * zIm + gain * x * rotIm;
    // The baseband phase's step, arg(z_n conj z_(n-1)).
    const double turn = std::atan2(nIm * zRe - nRe * zIm, nRe * zRe + nIm * zIm);
    double step = w + PhaseFollowing * turn;
    if (step < 0) step = 0;
    if (step > Pi) step = Pi;
    const double next = h + step;
    if (next >= Pi) {
      AddEdge(blockStart_ + k, (Pi - h) / step);
      h = next - Pi;
    } else {
      h = next;
    }
    zRe = nRe;
    zIm = nIm;
    const double rr = rotRe * stepRe - rotIm * stepIm;
    rotIm = rotRe * stepIm + rotIm * stepRe;
    rotRe = rr;
  }
  halfPhase_ = h;
}

// An edge `fraction` of a bank sample before bank sample `index`.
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
