// The converter's coupling, comparator and edge timing.
//
// The coupling capacitor and the 100k form a first-order high-pass; its output is compared
// with ground. A sign change between two samples is an edge, timed where the band-limited
// coupled signal crosses zero: at 8 kHz a 2800 Hz cycle spans less than three samples, so
// a straight line between the samples would misplace it by tens of timer clocks. The
// signal between the two samples is rebuilt with a windowed sinc on a grid of
// KernelPhases points, and the crossing taken between the two grid points around it.
#include "pc/modem/converter.h"

#include <cmath>
#include <cstring>

#include "platform/pit.h"

namespace pc {
namespace {

constexpr uint64_t TimerClocksPerSecond = Pit::ClockHz;
constexpr double CouplingCapacitance = 100e-9;  // farad
constexpr double CouplingResistance = 100e3;    // ohm
constexpr double CouplingTimeConstant = CouplingCapacitance * CouplingResistance;
// Below this the coupled signal is taken as 0: a silence has decayed fully, and the
// filter never runs into denormal numbers.
constexpr double SettledLevel = 1e-9;
// The op-amp's input offset against a full-scale swing of about a volt: -60 dB, some 30
// steps of a 16-bit sample.
constexpr double OffsetLevel = 1.0 / 1024;
constexpr double KaiserBeta = 8.0;
constexpr int Taps = 2 * Converter::KernelHalfWidth;
constexpr double Pi = 3.14159265358979323846;
// The receiver's audio band: a fourth-order Butterworth low-pass, as two biquads with the
// Butterworth Qs, above the highest tone (2800 Hz) and within 8 kHz audio's own band.
constexpr double AudioBandHz = 3400;
constexpr uint32_t HighestUnfilteredRate = 8000;
// Audio is halved in rate while this much remains: far above the audio band, the circuit
// model need not run at 44.1 or 48 kHz, and the halvings leave the band as it was.
constexpr uint32_t LowestHalvedRate = 20000;
constexpr double ButterworthQ[2] = {0.54119610, 1.30656296};

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

struct Kernel {
  // weights[phase][tap]: tap t multiplies the sample t - (KernelHalfWidth - 1) places after
  // the first sample of the interval, for the point phase/KernelPhases into it.
  double weights[Converter::KernelPhases + 1][Taps];

  Kernel() {
    const double w = Converter::KernelHalfWidth;
    for (int phase = 0; phase <= Converter::KernelPhases; ++phase) {
      double sum = 0;
      for (int t = 0; t < Taps; ++t) {
        double x = static_cast<double>(phase) / Converter::KernelPhases - (t - (Converter::KernelHalfWidth - 1));
        double sinc = x == 0 ? 1.0 : std::sin(Pi * x) / (Pi * x);
        double r = x / w;
        double window = r * r < 1 ? BesselI0(KaiserBeta * std::sqrt(1 - r * r)) / BesselI0(KaiserBeta) : 0;
        weights[phase][t] = sinc * window;
        sum += weights[phase][t];
      }
      for (int t = 0; t < Taps; ++t) weights[phase][t] /= sum;
    }
  }
};

const Kernel& InterpolationKernel() {
  static const Kernel kernel;
  return kernel;
}

}  // namespace

Converter::Converter(uint32_t sampleRate)
    : sampleRate_(sampleRate),
      stored_(KernelHalfWidth),  // the ring's zeros stand for the silence before sample 0
      kernel_(InterpolationKernel().weights) {
  while (sampleRate / (2 * decimation_) >= LowestHalvedRate) {
    decimation_ *= 2;
    halvings_.emplace_back();
  }
  const double circuitRate = static_cast<double>(sampleRate) / decimation_;
  // The RC high-pass by the bilinear transform, which keeps the circuit's phase at the
  // tone frequencies to a small fraction of a timer clock.
  coupling_ = (2 * CouplingTimeConstant * circuitRate - 1) / (2 * CouplingTimeConstant * circuitRate + 1);
  passGain_ = 2 * CouplingTimeConstant * circuitRate / (2 * CouplingTimeConstant * circuitRate + 1);
  bandLimited_ = sampleRate > HighestUnfilteredRate;
  if (!bandLimited_) return;
  // The bilinear transform, pre-warped so that the corner stays at AudioBandHz.
  const double k = std::tan(Pi * AudioBandHz / circuitRate);
  for (int i = 0; i < 2; ++i) {
    const double q = ButterworthQ[i];
    const double norm = 1 / (1 + k / q + k * k);
    Biquad& f = lowPass_[i];
    f.b0 = k * k * norm;
    f.b1 = 2 * f.b0;
    f.b2 = f.b0;
    f.a1 = 2 * (k * k - 1) * norm;
    f.a2 = (1 - k / q + k * k) * norm;
  }
}

// One section of the low-pass on one sample.
static inline double Filter(Converter::Biquad& f, double x) {
  const double y = f.b0 * x + f.z1;
  f.z1 = f.b1 * x - f.a1 * y + f.z2;
  f.z2 = f.b2 * x - f.a2 * y;
  return y;
}

static inline bool Settled(const Converter::Biquad& f) { return f.z1 == 0 && f.z2 == 0; }

// A decaying silence settles to exact zeros, never to denormal numbers.
static inline bool Settle(Converter::Biquad& f) {
  if (std::fabs(f.z1) < SettledLevel) f.z1 = 0;
  if (std::fabs(f.z2) < SettledLevel) f.z2 = 0;
  return f.z1 == 0 && f.z2 == 0;
}

double Converter::BandLimit(Biquad& first, Biquad& second, double x) {
  if (x == 0 && (Settle(first) & Settle(second))) return 0;
  x = Filter(second, Filter(first, x));
  return std::fabs(x) < SettledLevel ? 0 : x;
}

void Converter::Store(double coupled) {
  size_t slot = stored_ & RingMask;
  ring_[slot] = coupled;
  ring_[slot + RingSize] = coupled;
  ++stored_;
}

// A steady level on a line that has settled, its ring all zeros: the coupled signal stays
// an exact zero and the comparator ignores zeros, so such samples are only counted.
// Returns the index of the first sample that is not such.
template <typename Sample>
size_t Converter::SkipSettledSilence(const Sample* samples, size_t count, size_t from, double coupled,
                                     double capacitorIn, const Biquad& first, const Biquad& second,
                                     uint64_t& pushed) {
  if (coupled != 0 || !Settled(first) || !Settled(second)) return from;
  size_t i = from;
  while (i < count && samples[i] == capacitorIn) ++i;
  pushed += i - from;
  return i;
}

void Converter::Push(const float* samples, size_t count) {
  if (finished_) return;
  if (halvings_.empty()) {
    PushCircuit(samples, count);
    return;
  }
  // The first halving takes the input in pairs; any further ones, a sample at a time.
  decimated_.resize(count / 2 + 1);
  double* out = decimated_.data();
  Halving& firstHalving = halvings_[0];
  size_t i = 0;
  if (firstHalving.odd && count > 0) {
    double v;
    if (firstHalving.Step(samples[i++], v)) *out++ = v;
  }
  double newest = firstHalving.x1, older = firstHalving.x2;
  for (; i + 1 < count; i += 2) {
    const double even = samples[i], odd = samples[i + 1];
    *out++ = (older + odd + 3 * (newest + even)) * 0.125;
    older = even;
    newest = odd;
  }
  firstHalving.x1 = newest;
  firstHalving.x2 = older;
  if (i < count) {
    double none;  // an even-numbered input gives no output: its pair comes with the next chunk
    firstHalving.Step(samples[i], none);
  }
  size_t produced = static_cast<size_t>(out - decimated_.data());
  for (size_t stage = 1; stage < halvings_.size(); ++stage) {
    size_t kept = 0;
    for (size_t k = 0; k < produced; ++k)
      if (halvings_[stage].Step(decimated_[k], decimated_[kept])) ++kept;
    produced = kept;
  }
  PushCircuit(decimated_.data(), produced);
}

template <typename Sample>
void Converter::PushCircuit(const Sample* samples, size_t count) {
  // Everything the loop touches for every sample is a local, so that it stays in
  // registers: the ring's stores would otherwise force each member to be reloaded.
  const double coupling = coupling_, passGain = passGain_;
  double coupled = coupled_, capacitorIn = capacitorIn_;
  Biquad first = lowPass_[0], second = lowPass_[1];
  uint64_t pushed = samples_;
  // The comparator's side while no crossing is pending, else 0: a sample on that side
  // changes nothing, and most samples are such.
  double quietSide = crossingPending_ ? 0 : comparator_;
  uint64_t zerosStored = zerosStored_;
  size_t i = 0;
  if (zerosStored >= RingSize) i = SkipSettledSilence(samples, count, 0, coupled, capacitorIn, first, second, pushed);
  for (; i < count; ++i) {
    const double in = samples[i];
    coupled = coupling * coupled + passGain * (in - capacitorIn);
    capacitorIn = in;
    if (std::fabs(coupled) < SettledLevel) coupled = 0;
    const double stored = bandLimited_ ? BandLimit(first, second, coupled) : coupled;
    const size_t slot = (pushed + KernelHalfWidth) & RingMask;
    ring_[slot] = stored;
    ring_[slot + RingSize] = stored;
    ++pushed;
    if (stored != 0) {
      zerosStored = 0;
    } else if (++zerosStored >= RingSize) {
      // Compare has nothing to do on a ring of zeros.
      i = SkipSettledSilence(samples, count, i + 1, coupled, capacitorIn, first, second, pushed) - 1;
      continue;
    }
    if (pushed <= LookAheadSamples) continue;
    const uint64_t index = pushed - 1 - LookAheadSamples;
    const double v = ring_[(index + KernelHalfWidth) & RingMask];
    if (quietSide != 0 && v * quietSide >= 0) continue;
    Compare(index);
    quietSide = crossingPending_ ? 0 : comparator_;
  }
  zerosStored_ = zerosStored;
  stored_ += pushed - samples_;
  samples_ = pushed;
  coupled_ = coupled;
  capacitorIn_ = capacitorIn;
  lowPass_[0] = first;
  lowPass_[1] = second;
}

void Converter::Finish() {
  if (finished_) return;
  if (!halvings_.empty()) {
    // The last level, held, carries the last samples through the halvings without a step.
    const std::vector<float> held(4 * decimation_, static_cast<float>(halvings_[0].x1));
    Push(held.data(), held.size());
  }
  finished_ = true;
  // Beyond the end the line is silent; the last samples' edges use that as look-ahead.
  for (uint64_t m = samples_; m < samples_ + LookAheadSamples; ++m) {
    Store(0);
    if (m >= LookAheadSamples && m - LookAheadSamples < samples_) Compare(m - LookAheadSamples);
  }
}

bool Converter::PopEdge(uint64_t& clock) {
  if (edges_.empty()) return false;
  clock = edges_.front();
  edges_.pop_front();
  return true;
}

// The comparator at sample `index`, whose look-ahead has arrived. The op-amp has an input
// offset of about a millivolt, so it only flips once the coupled signal has gone beyond
// OffsetLevel on the new side; the edge is still timed at the zero crossing that began
// that excursion. Dither and hum far below the offset thus leave DSR alone.
void Converter::Compare(uint64_t index) {
  double v = ring_[(index + KernelHalfWidth) & RingMask];
  int sign = v > 0 ? 1 : v < 0 ? -1 : 0;
  if (sign == 0) return;
  if (comparator_ == 0) {
    if (std::fabs(v) >= OffsetLevel) comparator_ = sign;
    return;
  }
  if (sign == comparator_) {
    crossingPending_ = false;  // back on the old side before it counted
    return;
  }
  if (!crossingPending_) {
    crossingPending_ = true;
    pendingClock_ = ClockAt(index - 1, CrossingFraction(index, sign));
  }
  if (std::fabs(v) < OffsetLevel) return;
  edges_.push_back(pendingClock_);
  crossingPending_ = false;
  comparator_ = sign;
}

// The band-limited coupled signal at phase/KernelPhases after the sample window[
// KernelHalfWidth - 1], and at the next grid point; the two sums are independent, so both
// take about as long as one.
void Converter::ReconstructPair(const double* window, int phase, double& atPhase, double& atNext) const {
  // Two lanes each: lane k of `even` sums the taps t with t % 4 == k, of `odd` those with
  // t % 4 == 2 + k. Four partial sums break the chains of dependent additions, and the
  // sum is the same, to the last bit, as a plain loop over the four.
  using Lanes = double __attribute__((vector_size(2 * sizeof(double))));
  auto load = [](const double* from) {
    Lanes lanes;
    std::memcpy(&lanes, from, sizeof lanes);
    return lanes;
  };
  const double* weights = kernel_[phase];
  const double* next = weights + Taps;
  Lanes even = {0, 0}, odd = {0, 0}, nextEven = {0, 0}, nextOdd = {0, 0};
  for (int t = 0; t < Taps; t += 4) {
    const Lanes low = load(window + t), high = load(window + t + 2);
    even += low * load(weights + t);
    odd += high * load(weights + t + 2);
    nextEven += low * load(next + t);
    nextOdd += high * load(next + t + 2);
  }
  atPhase = (even[0] + even[1]) + (odd[0] + odd[1]);
  atNext = (nextEven[0] + nextEven[1]) + (nextOdd[0] + nextOdd[1]);
}

// Where, from 0 at `from` to 1 at `to`, the cubic through the four samples crosses zero:
// one Newton step from the straight line's crossing. Only a guess: it may fall outside.
double Converter::CubicCrossing(double before, double from, double to, double after) {
  constexpr double Third = 1.0 / 3, Sixth = 1.0 / 6;  // multiplications: a division is slow
  const double c1 = to - from * 0.5 - before * Third - after * Sixth;
  const double c2 = (before + to) * 0.5 - from;
  const double c3 = (after - before) * Sixth + (from - to) * 0.5;
  const double step = 1 / (from - to);
  const double t = from * step;
  const double value = from + t * (c1 + t * (c2 + t * c3));
  return t + value * step;  // the Newton step on the chord's slope: one division in all
}

// Where, as a fraction of the interval from sample index - 1 to sample index, the coupled
// signal reaches `sign`, found on the grid of KernelPhases points: the grid point `low` is
// never on the new side, `high` always is. A guess names the grid step to look at and both
// its ends are rebuilt at once, so a right guess closes the bracket in one pass. The first
// guess comes from the cubic through the four samples around the interval, the next ones
// from the straight line through the two points just rebuilt (1/KernelPhases of a sample
// apart, where the signal is all but straight); after a few passes the bracket is halved.
double Converter::CrossingFraction(uint64_t index, int sign) const {
  constexpr int GuidedPasses = 3;
  const double* window = &ring_[index & RingMask];
  const double side = sign;  // values times side: the new side is above zero
  const double before = window[KernelHalfWidth - 2] * side, after = window[KernelHalfWidth + 1] * side;
  int low = 0, high = KernelPhases;
  double lowValue = window[KernelHalfWidth - 1] * side;
  double highValue = window[KernelHalfWidth] * side;
  double guess = CubicCrossing(before, lowValue, highValue, after) * KernelPhases;
  for (int pass = 0; high - low > 1; ++pass) {
    // A guess outside the bracket (or not a number) is no guess.
    const bool guided = pass < GuidedPasses && guess >= low && guess < high;
    const int step = guided ? static_cast<int>(guess) : (low + high) / 2;  // the cast: its floor
    double atStep, atNext;
    ReconstructPair(window, step, atStep, atNext);
    atStep = step == low ? lowValue : atStep * side;
    atNext = step + 1 == high ? highValue : atNext * side;
    if (atStep > 0) {
      high = step;
      highValue = atStep;
    } else if (atNext <= 0) {
      low = step + 1;
      lowValue = atNext;
    } else {
      low = step;
      lowValue = atStep;
      high = step + 1;
      highValue = atNext;
      break;
    }
    guess = step + atStep / (atStep - atNext);
  }
  return (low + lowValue / (lowValue - highValue)) / KernelPhases;
}

// The timer clock of a point `fraction` of a circuit sample after circuit sample `index`,
// rounded. Circuit sample m stands for the input sample m * decimation_ - (decimation_ -
// 1) / 2: each halving delays by 1.5 of its input samples. The input sample is split into
// a whole part and a part of at least zero, which the division leaves exact.
uint64_t Converter::ClockAt(uint64_t index, double fraction) const {
  const uint64_t halfDecimation = decimation_ / 2;
  const double part = fraction * decimation_ - (decimation_ - 1) * 0.5 + static_cast<double>(halfDecimation);
  const uint64_t input = index * decimation_;
  if (input < halfDecimation) {
    // The first circuit sample stands for a time before the first input sample.
    const double clocks = (part - static_cast<double>(halfDecimation - input)) * TimerClocksPerSecond / sampleRate_;
    return clocks > 0 ? static_cast<uint64_t>(clocks + 0.5) : 0;
  }
  const uint64_t scaled = (input - halfDecimation) * TimerClocksPerSecond;
  const uint64_t whole = scaled / sampleRate_;
  const double rest = static_cast<double>(scaled % sampleRate_) + part * TimerClocksPerSecond;
  return whole + static_cast<uint64_t>(rest / sampleRate_ + 0.5);  // rest is never negative
}

}  // namespace pc
