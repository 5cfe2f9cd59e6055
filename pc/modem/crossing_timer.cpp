#include "pc/modem/crossing_timer.h"

#include <cmath>
#include <cstring>

#include "platform/pit.h"

namespace pc {
namespace {

constexpr uint64_t TimerClocksPerSecond = Pit::ClockHz;
constexpr double KaiserBeta = 8.0;
constexpr int Taps = 2 * CrossingTimer::KernelHalfWidth;
constexpr double Pi = 3.14159265358979323846;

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
  double weights[CrossingTimer::KernelPhases + 1][Taps];

  Kernel() {
    const double w = CrossingTimer::KernelHalfWidth;
    for (int phase = 0; phase <= CrossingTimer::KernelPhases; ++phase) {
      double sum = 0;
      for (int t = 0; t < Taps; ++t) {
        double x = static_cast<double>(phase) / CrossingTimer::KernelPhases - (t - (CrossingTimer::KernelHalfWidth - 1));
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

CrossingTimer::CrossingTimer(uint32_t inputRate, uint32_t decimation)
    : inputRate_(inputRate), decimation_(decimation), kernel_(InterpolationKernel().weights) {}

// The band-limited band-limited signal at phase/KernelPhases after the sample window[
// KernelHalfWidth - 1], and at the next grid point; the two sums are independent, so both
// take about as long as one.
void CrossingTimer::ReconstructPair(const double* window, int phase, double& atPhase, double& atNext) const {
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
double CrossingTimer::CubicCrossing(double before, double from, double to, double after) {
  constexpr double Third = 1.0 / 3, Sixth = 1.0 / 6;  // multiplications: a division is slow
  const double c1 = to - from * 0.5 - before * Third - after * Sixth;
  const double c2 = (before + to) * 0.5 - from;
  const double c3 = (after - before) * Sixth + (from - to) * 0.5;
  const double step = 1 / (from - to);
  const double t = from * step;
  const double value = from + t * (c1 + t * (c2 + t * c3));
  return t + value * step;  // the Newton step on the chord's slope: one division in all
}

// Where, as a fraction of the interval from sample index - 1 to sample index, the
// signal reaches `sign`, found on the grid of KernelPhases points: the grid point `low` is
// never on the new side, `high` always is. A guess names the grid step to look at and both
// its ends are rebuilt at once, so a right guess closes the bracket in one pass. The first
// guess comes from the cubic through the four samples around the interval, the next ones
// from the straight line through the two points just rebuilt (1/KernelPhases of a sample
// apart, where the signal is all but straight); after a few passes the bracket is halved.
double CrossingTimer::CrossingFraction(uint64_t index, int sign) const {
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
uint64_t CrossingTimer::ClockAt(uint64_t index, double fraction) const {
  const uint64_t halfDecimation = decimation_ / 2;
  const double part = fraction * decimation_ - (decimation_ - 1) * 0.5 + static_cast<double>(halfDecimation);
  const uint64_t input = index * decimation_;
  if (input < halfDecimation) {
    // The first circuit sample stands for a time before the first input sample.
    const double clocks = (part - static_cast<double>(halfDecimation - input)) * TimerClocksPerSecond / inputRate_;
    return clocks > 0 ? static_cast<uint64_t>(clocks + 0.5) : 0;
  }
  const uint64_t scaled = (input - halfDecimation) * TimerClocksPerSecond;
  const uint64_t whole = scaled / inputRate_;
  const double rest = static_cast<double>(scaled % inputRate_) + part * TimerClocksPerSecond;
  return whole + static_cast<uint64_t>(rest / inputRate_ + 0.5);  // rest is never negative
}

}  // namespace pc
