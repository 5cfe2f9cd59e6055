#include "pc/modem/tone_lengths.h"

#include <algorithm>
#include <cmath>

#include "codec/sequence_assembler.h"
#include "pc/modem/tone_gate.h"
#include "platform/pit.h"

namespace pc {
namespace {
uint64_t Samples(double ms, double rate) { return static_cast<uint64_t>(std::lround(ms * rate / 1000)); }
}  // namespace

ToneLengths::ToneLengths(double toneMs, double bankRate, const double* hz, int count)
    : longest_(Samples(toneMs * LongestRatio, bankRate)),
      held_(Samples(HeldMs, bankRate)),
      bridged_(Samples(BridgedMs, bankRate)),
      shortest_(Samples(toneMs * ShortestRatio, bankRate)),
      burstGap_(Samples(BurstGapMs, bankRate)),
      burstHeld_(Samples(BurstHeldMs, bankRate)),
      clocksPerSample_(Pit::ClockHz / bankRate),
      voteForgetsClocks_(static_cast<uint64_t>(ToneHoldStart * Pit::ClocksPerTick + VoteMarginMs * Pit::ClockHz / 1000)),
      mostTrimmedClocks_(static_cast<uint64_t>(toneMs * MostTrimmedRatio * Pit::ClockHz / 1000)) {
  static_assert(RowLevels::MostRows < 32, "a mask has a bit per row");
  const int rows = count < RowLevels::MostRows ? count : RowLevels::MostRows;
  for (int r = 0; r < rows; ++r)
    for (int other = 0; other < rows; ++other)
      if (std::fabs(hz[r] - hz[other]) < ToneGate::CloseDistanceHz) alike_[r + 1] |= 1u << (other + 1);
}

void ToneLengths::Track(uint8_t row, uint64_t blockStart, uint64_t blockEnd) {
  if (fate_ == Fate::None && inBurst_ && blockStart - lastToneEnd_ > burstGap_) EndBurst();
  if (!burstWaiting_.Empty() && blockEnd - burstStart_ > burstHeld_) burstWaiting_.Clear();
  if (row == NoTone) {
    if (fate_ != Fate::None && blockEnd - openEnd_ > bridged_) EndTone();
    return;
  }
  if (fate_ != Fate::None && (!OneTone(row, row_) || blockStart - openEnd_ > bridged_)) EndTone();
  if (fate_ == Fate::None) {
    fate_ = Fate::Undecided;
    start_ = blockStart;
    trimUntil_ = 0;
    if (!inBurst_ && lastBurstWasCall_) {
      const uint64_t startClock = static_cast<uint64_t>(static_cast<double>(blockStart) * clocksPerSample_);
      trimUntil_ = std::min(lastOut_ + voteForgetsClocks_, startClock + mostTrimmedClocks_);
    }
  }
  row_ = row;
  openEnd_ = blockEnd;
  const uint64_t length = blockEnd - start_;
  // Long enough already: the burst's short tones go on now, whatever this one's fate.
  if (fate_ == Fate::Undecided && length >= shortest_ && !burstProven_) ProveBurst();
  if (fate_ == Fate::Undecided && length > longest_) {
    fate_ = Fate::Dropped;
    waiting_.Clear();
  }
  if (fate_ == Fate::Dropped && length > held_) {
    fate_ = Fate::Passing;
    ProveBurst();
  }
}

void ToneLengths::Route(uint64_t clock) {
  if (clock < trimUntil_) return;
  switch (fate_) {
    case Fate::Undecided:
      waiting_.Push(clock);
      break;
    case Fate::Dropped:
      break;
    case Fate::None:
      if (burstWaiting_.Empty()) {
        Pass(clock);
      } else {
        burstWaiting_.Push(clock);
      }
      break;
    case Fate::Passing:
      Pass(clock);
      break;
  }
}

// A tone short enough is one of the set's: its edges go on once its burst is shown to be.
void ToneLengths::EndTone() {
  const bool longEnough = openEnd_ - start_ >= shortest_;
  if (fate_ == Fate::Undecided && !longEnough && longTones_ >= CallLength) waiting_.Clear();
  if (fate_ == Fate::Undecided) {
    if (burstProven_) {
      PassAll(waiting_);
    } else {
      if (burstWaiting_.Empty()) burstStart_ = start_;
      burstWaiting_.TakeAll(waiting_);
    }
  }
  waiting_.Clear();
  if (fate_ != Fate::None) {
    inBurst_ = true;
    lastToneEnd_ = openEnd_;
    if (longEnough) ++longTones_;
  }
  fate_ = Fate::None;
  row_ = NoTone;
}

void ToneLengths::ProveBurst() {
  burstProven_ = true;
  if (fate_ == Fate::Undecided && cleanBlock_) {
    burstWaiting_.Clear();
  } else {
    PassAll(burstWaiting_);
  }
}

void ToneLengths::Pass(uint64_t clock) {
  out_.Push(clock);
  lastOut_ = clock;
}

void ToneLengths::PassAll(EdgeQueue& edges) {
  edges.Newest(lastOut_);
  out_.TakeAll(edges);
}

// A burst of short tones alone is none of the set's.
void ToneLengths::EndBurst() {
  lastBurstWasCall_ = longTones_ >= CallLength;
  burstWaiting_.Clear();
  burstProven_ = false;
  inBurst_ = false;
  longTones_ = 0;
}

void ToneLengths::Finish() {
  EndTone();
  EndBurst();
}

}  // namespace pc
