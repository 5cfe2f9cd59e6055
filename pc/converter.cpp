// The converter's coupling, comparator and edge timing.
//
// The coupling capacitor and the 100k form a first-order high-pass; its output is compared
// with ground. A sign change between two samples is an edge, timed where the band-limited
// coupled signal crosses zero: at 8 kHz a 2800 Hz cycle spans less than three samples, so
// a straight line between the samples would misplace it by tens of timer clocks. The
// signal between the two samples is rebuilt with a windowed sinc on a grid of
// KernelPhases points, and the crossing taken between the two grid points around it.
#include "pc/converter.h"

#include <cmath>

namespace pc {
namespace {

constexpr uint64_t TimerClocksPerSecond = 1193180;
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
      // The RC high-pass by the bilinear transform, which keeps the circuit's phase at the
      // tone frequencies to a small fraction of a timer clock.
      coupling_((2 * CouplingTimeConstant * sampleRate - 1) / (2 * CouplingTimeConstant * sampleRate + 1)),
      passGain_(2 * CouplingTimeConstant * sampleRate / (2 * CouplingTimeConstant * sampleRate + 1)),
      stored_(KernelHalfWidth) {  // the ring's zeros stand for the silence before sample 0
  InterpolationKernel();
  bandLimited_ = sampleRate > HighestUnfilteredRate;
  if (!bandLimited_) return;
  // The bilinear transform, pre-warped so that the corner stays at AudioBandHz.
  const double k = std::tan(Pi * AudioBandHz / sampleRate);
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

void Converter::Push(const float* samples, size_t count) {
  if (finished_) return;
  // The filters' state stays in registers for the whole chunk: this loop runs for every
  // sample, and the stores to the members would otherwise chain each sample to the last.
  double coupled = coupled_, capacitorIn = capacitorIn_;
  Biquad lowPass[2] = {lowPass_[0], lowPass_[1]};
  for (size_t i = 0; i < count; ++i) {
    double in = samples[i];
    coupled = coupling_ * coupled + passGain_ * (in - capacitorIn);
    capacitorIn = in;
    if (std::fabs(coupled) < SettledLevel) coupled = 0;
    Store(bandLimited_ ? BandLimit(lowPass, coupled) : coupled);
    ++samples_;
    if (samples_ <= LookAheadSamples) continue;
    // Most samples stay on the comparator's side with nothing pending: decided here.
    const uint64_t index = samples_ - 1 - LookAheadSamples;
    const double v = ring_[(index + KernelHalfWidth) & RingMask];
    if (comparator_ != 0 && !crossingPending_ && (comparator_ > 0 ? v >= 0 : v <= 0)) continue;
    Compare(index);
  }
  coupled_ = coupled;
  capacitorIn_ = capacitorIn;
  lowPass_[0] = lowPass[0];
  lowPass_[1] = lowPass[1];
}

void Converter::Finish() {
  if (finished_) return;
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

double Converter::BandLimit(Biquad (&lowPass)[2], double x) {
  if (x == 0) {
    // A decaying silence settles to exact zeros, never to denormal numbers.
    bool settled = true;
    for (Biquad& f : lowPass) {
      if (std::fabs(f.z1) < SettledLevel) f.z1 = 0;
      if (std::fabs(f.z2) < SettledLevel) f.z2 = 0;
      settled = settled && f.z1 == 0 && f.z2 == 0;
    }
    if (settled) return 0;
  }
  for (Biquad& f : lowPass) {
    const double y = f.b0 * x + f.z1;
    f.z1 = f.b1 * x - f.a1 * y + f.z2;
    f.z2 = f.b2 * x - f.a2 * y;
    x = y;
  }
  return std::fabs(x) < SettledLevel ? 0 : x;
}

void Converter::Store(double coupled) {
  size_t slot = stored_ & RingMask;
  ring_[slot] = coupled;
  ring_[slot + RingSize] = coupled;
  ++stored_;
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

// The band-limited coupled signal at phase/KernelPhases after sample index - 1.
double Converter::Reconstruct(uint64_t index, int phase) const {
  const double* window = &ring_[index & RingMask];
  const double* weights = InterpolationKernel().weights[phase];
  // Four partial sums break the chain of dependent additions.
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  for (int t = 0; t < Taps; t += 4) {
    s0 += window[t] * weights[t];
    s1 += window[t + 1] * weights[t + 1];
    s2 += window[t + 2] * weights[t + 2];
    s3 += window[t + 3] * weights[t + 3];
  }
  return (s0 + s1) + (s2 + s3);
}

// Where, as a fraction of the interval from sample index - 1 to sample index, the coupled
// signal reaches `sign`. The grid point `low` is never on the new side, `high` always is;
// secant guesses usually close the bracket to one grid step in two evaluations.
double Converter::CrossingFraction(uint64_t index, int sign) const {
  auto onNewSide = [sign](double v) { return sign > 0 ? v > 0 : v < 0; };
  int low = 0, high = KernelPhases;
  double lowValue = ring_[(index - 1 + KernelHalfWidth) & RingMask];
  double highValue = ring_[(index + KernelHalfWidth) & RingMask];
  for (int step = 0; high - low > 1; ++step) {
    int probe;
    if (step < 4) {
      double guess = low + (high - low) * (lowValue / (lowValue - highValue));
      probe = static_cast<int>(std::floor(guess));
      if (probe <= low) probe = low + 1;
      if (probe >= high) probe = high - 1;
    } else {
      probe = (low + high) / 2;
    }
    double v = Reconstruct(index, probe);
    if (onNewSide(v)) {
      high = probe;
      highValue = v;
    } else {
      low = probe;
      lowValue = v;
    }
  }
  return (low + lowValue / (lowValue - highValue)) / KernelPhases;
}

// The timer clock of a point `fraction` of a sample after sample `index`, rounded.
uint64_t Converter::ClockAt(uint64_t index, double fraction) const {
  uint64_t scaled = index * TimerClocksPerSecond;
  uint64_t whole = scaled / sampleRate_;
  double rest = static_cast<double>(scaled % sampleRate_) + fraction * TimerClocksPerSecond;
  return whole + static_cast<uint64_t>(std::llround(rest / sampleRate_));
}

}  // namespace pc
