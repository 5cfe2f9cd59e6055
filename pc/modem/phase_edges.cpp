#include "pc/modem/phase_edges.h"

#include <cmath>

#include "platform/pit.h"

namespace pc {
namespace {
constexpr double TimerClocksPerSecond = Pit::ClockHz;
constexpr double Pi = 3.14159265358979323846;
}  // namespace

void PhaseEdges::Follow(int resonator, double omega, double pole, const Start& start, const float* block, int count,
                        uint64_t blockStart) {
  const double p = pole, gain = 1 - p;
  const double cosW = std::cos(omega), sinW = std::sin(omega);
  const double turnRe = p * cosW, turnIm = p * sinW;
  double uRe = outRe_, uIm = outIm_;
  if (followed_ != resonator) {
    // e^(jw (n0 - 1)) = conj(rot) e^(-jw), with rot = e^(-jw n0).
    const double eRe = start.rotRe * cosW - start.rotIm * sinW, eIm = -start.rotRe * sinW - start.rotIm * cosW;
    uRe = start.zRe * eRe - start.zIm * eIm;
    uIm = start.zRe * eIm + start.zIm * eRe;
    followed_ = resonator;
  }
  for (int k = 0; k < count; ++k) {
    const double nRe = turnRe * uRe - turnIm * uIm + gain * block[k];
    const double nIm = turnRe * uIm + turnIm * uRe;
    if ((nRe > 0) != (uRe > 0)) AddEdge(blockStart + k, CrossingFraction(uRe, uIm, nRe, nIm));
    uRe = nRe;
    uIm = nIm;
  }
  outRe_ = uRe;
  outIm_ = uIm;
}

// Where between two samples of a turning phasor its real part crosses zero, 0 to 1: the
// phase taken to turn evenly from the first to the second.
double PhaseEdges::CrossingFraction(double fromRe, double fromIm, double toRe, double toIm) {
  const double turn = std::atan2(fromRe * toIm - fromIm * toRe, fromRe * toRe + fromIm * toIm);
  if (!(turn > 0)) return fromRe / (fromRe - toRe);  // not turning forward: the straight line
  double past = std::fmod(std::atan2(fromIm, fromRe) - Pi / 2, Pi);  // beyond the last crossing
  if (past < 0) past += Pi;
  const double fraction = (Pi - past) / turn;
  return fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
}

// An edge `fraction` of the way from bank sample index - 1 to bank sample index, in timer
// clocks from audio sample 0, rounded.
void PhaseEdges::AddEdge(uint64_t index, double fraction) {
  if (index == 0) {  // before the first sample: at sample 0
    edges_.Push(0);
    return;
  }
  const uint64_t input = (index - 1) * decimation_;
  const uint64_t scaled = input * static_cast<uint64_t>(TimerClocksPerSecond);
  const uint64_t whole = scaled / sampleRate_;
  const double rest = static_cast<double>(scaled % sampleRate_) + fraction * decimation_ * TimerClocksPerSecond;
  edges_.Push(whole + static_cast<uint64_t>(rest / sampleRate_ + 0.5));
}

}  // namespace pc
