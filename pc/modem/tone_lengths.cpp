#include "pc/modem/tone_lengths.h"

#include <cmath>

#include "pc/modem/tone_gate.h"

namespace pc {
namespace {
uint64_t Samples(double ms, double rate) { return static_cast<uint64_t>(std::lround(ms * rate / 1000)); }
}  // namespace

ToneLengths::ToneLengths(double toneMs, double bankRate, const double* hz, int count)
    : longest_(Samples(toneMs * LongestRatio, bankRate)),
      held_(Samples(HeldMs, bankRate)),
      bridged_(Samples(BridgedMs, bankRate)) {
  static_assert(ResonatorBank::Lanes < 32, "a mask has a bit per row");
  const int rows = count < ResonatorBank::Lanes ? count : ResonatorBank::Lanes;
  for (int r = 0; r < rows; ++r)
    for (int other = 0; other < rows; ++other)
      if (std::fabs(hz[r] - hz[other]) < ToneGate::CloseDistanceHz) alike_[r + 1] |= 1u << (other + 1);
}

void ToneLengths::Track(uint8_t row, uint64_t blockStart, uint64_t blockEnd) {
  if (row == NoTone) {
    if (fate_ != Fate::None && blockEnd - openEnd_ > bridged_) EndTone();
    return;
  }
  if (fate_ != Fate::None && (!OneTone(row, row_) || blockStart - openEnd_ > bridged_)) EndTone();
  if (fate_ == Fate::None) {
    fate_ = Fate::Undecided;
    start_ = blockStart;
  }
  row_ = row;
  openEnd_ = blockEnd;
  const uint64_t length = blockEnd - start_;
  if (fate_ == Fate::Undecided && length > longest_) {
    fate_ = Fate::Dropped;
    waiting_.clear();
  }
  if (fate_ == Fate::Dropped && length > held_) fate_ = Fate::Passing;
}

void ToneLengths::Route(uint64_t clock) {
  switch (fate_) {
    case Fate::Undecided:
      waiting_.push_back(clock);
      break;
    case Fate::Dropped:
      break;
    case Fate::None:
    case Fate::Passing:
      out_.push_back(clock);
      break;
  }
}

// A tone short enough is one of the set's: its edges go on.
void ToneLengths::EndTone() {
  if (fate_ == Fate::Undecided) out_.insert(out_.end(), waiting_.begin(), waiting_.end());
  waiting_.clear();
  fate_ = Fate::None;
  row_ = NoTone;
}

void ToneLengths::Finish() { EndTone(); }

}  // namespace pc
