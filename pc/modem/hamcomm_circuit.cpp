#include "pc/modem/hamcomm_circuit.h"

namespace pc {

Coupling::Coupling(double sampleRate) {
  const double rc2 = 2 * TimeConstant * sampleRate;
  pole_ = (rc2 - 1) / (rc2 + 1);
  gain_ = rc2 / (rc2 + 1);
}

void Comparator::Finish() {
  const uint64_t samples = stored_;
  // With 5 samples stored, m runs from 5 to 15 and samples 0 to 4 are compared.
  for (uint64_t m = samples; m < samples + LookAhead; ++m) {
    timer_.Put(m, 0);
    if (m >= LookAhead && m - LookAhead < samples) Compare(m - LookAhead);
  }
  stored_ += LookAhead;
}

void Comparator::Compare(uint64_t index) {
  const double v = timer_.At(index);
  const int sign = v > 0 ? 1 : v < 0 ? -1 : 0;
  if (sign == 0) return;
  if (side_ == 0) {
    if (std::fabs(v) >= OffsetLevel) side_ = sign;
    return;
  }
  if (sign == side_) {
    crossingPending_ = false;  // back on the old side before it counted
    return;
  }
  if (!crossingPending_) {
    crossingPending_ = true;
    pendingClock_ = timer_.CrossingClock(index, sign);
  }
  if (std::fabs(v) < OffsetLevel) return;
  edges_.Push(pendingClock_);
  crossingPending_ = false;
  side_ = sign;
}

}  // namespace pc
