#include "pc/modem/tone_lengths.h"

#include <algorithm>
#include <cmath>

#include "codec/sequence_assembler.h"
#include "codec/tone_tables.h"
#include "pc/modem/tone_gate.h"
#include "platform/pit.h"

namespace pc {
namespace {
uint64_t Samples(double ms, double rate) { return static_cast<uint64_t>(std::lround(ms * rate / 1000)); }

// The period of the row the program names for a cycle of `clocks`, as its classifier
// does: the first row whose window holds it; 0 where none does.
long ProgramPeriodOf(long clocks) {
  for (uint8_t row = 1; row <= StationTones.rows; ++row)
    if (std::labs(StationTones.periodClocks[row] - clocks) <= PeriodTolerance) return StationTones.periodClocks[row];
  return 0;
}
}  // namespace

ToneLengths::ToneLengths(double toneMs, double bankRate, const double* hz, int count, const uint16_t* periodClocks)
    : longest_(Samples(toneMs * LongestRatio, bankRate)),
      held_(Samples(HeldMs, bankRate)),
      bridged_(Samples(BridgedMs, bankRate)),
      shortest_(Samples(toneMs * ShortestRatio, bankRate)),
      burstGap_(Samples(BurstGapMs, bankRate)),
      burstHeld_(Samples(BurstHeldMs, bankRate)),
      joined_(Samples(toneMs * JoinedRatio, bankRate)),
      heldAfter_(Samples(HeldAfterMs, bankRate)),
      pause_(Samples(PauseMs, bankRate)),
      afterCallPause_(Samples(AfterCallPauseMs, bankRate)),
      leastFilled_(Samples(toneMs * LeastFilledRatio, bankRate)),
      clocksPerSample_(Pit::ClockHz / bankRate),
      voteForgetsClocks_(static_cast<uint64_t>(ToneHoldStart * Pit::ClocksPerTick + VoteMarginMs * Pit::ClockHz / 1000)),
      mostTrimmedClocks_(static_cast<uint64_t>(toneMs * MostTrimmedRatio * Pit::ClockHz / 1000)) {
  static_assert(RowLevels::MostRows < 32, "a mask has a bit per row");
  const int rows = count < RowLevels::MostRows ? count : RowLevels::MostRows;
  for (int r = 0; r < rows; ++r)
    for (int other = 0; other < rows; ++other)
      if (std::fabs(hz[r] - hz[other]) < ToneGate::CloseDistanceHz) alike_[r + 1] |= 1u << (other + 1);
  if (periodClocks != nullptr)
    for (int r = 1; r <= rows; ++r) halfCycle_[r] = periodClocks[r] / 2.0;
}

void ToneLengths::Track(uint8_t row, uint64_t blockStart, uint64_t blockEnd) {
  if (fate_ == Fate::None && inBurst_ && blockStart - lastToneEnd_ > burstGap_) EndBurst();
  // Held as long as the latency allows, or no burst came in time.
  if (!heldBurst_.Empty() && ((heldEnded_ && blockEnd >= heldUntil_) || blockEnd - heldFrom_ >= longest_ + heldAfter_)) {
    Release();
    heldEnded_ = false;
  }
  if (!burstWaiting_.Empty() && blockEnd - burstStart_ > burstHeld_) burstWaiting_.Clear();
  if (row == NoTone) {
    if (fate_ != Fate::None && blockEnd - openEnd_ > bridged_) EndTone();
    return;
  }
  if (fate_ != Fate::None && (!OneTone(row, row_) || blockStart - openEnd_ > bridged_)) EndTone();
  if (fate_ == Fate::None) {
    if (!inBurst_) {
      // A burst soon after one that showed no call: the program would still hold that
      // one's characters, and take them for this one's first.
      if (heldEnded_) heldBurst_.Clear();
      heldEnded_ = false;
      released_ = false;
      firstLongRow_ = NoTone;
    }
    afterPause_ = inBurst_ && blockStart - lastToneEnd_ >= pause_;
    StartTone(blockStart);
    if (!inBurst_ && lastBurstWasCall_) {
      const uint64_t startClock = static_cast<uint64_t>(static_cast<double>(blockStart) * clocksPerSample_);
      trimUntil_ = std::min(lastOut_ + voteForgetsClocks_, startClock + mostTrimmedClocks_);
    }
  }
  if (fate_ == Fate::Undecided && blockStart != start_ && blockStart > openEnd_) {
    dropoutFrom_ = openEnd_;
    dropoutTo_ = blockStart;
    openBeforeDropout_ = openSamples_;
    edgesBeforeDropout_ = waiting_.Size();
  }
  row_ = row;
  openEnd_ = blockEnd;
  // A clean tone after a pause: the tones before it, which showed no call, are speech.
  if (afterPause_ && cleanBlock_ && fate_ == Fate::Undecided && !released_) {
    DropHeldTones();
    afterPause_ = false;
  }
  const uint64_t length = blockEnd - start_;
  // Long enough already: the burst's short tones go on now, whatever this one's fate.
  if (fate_ == Fate::Undecided && length >= shortest_ && !burstProven_) ProveBurst();
  // A call's first two tones: its edges go on from now as they come.
  if (fate_ == Fate::Undecided && length >= shortest_ && !released_) {
    const double share = openBlocks_ > 0 ? shares_ / openBlocks_ : 0;
    if (firstLongRow_ == NoTone) {
      firstLongRow_ = row_;
      firstLongShare_ = share;
    } else if (!OneTone(row_, firstLongRow_) && share >= CleanShareRatio && firstLongShare_ < WeakBeforeCallRatio * share) {
      // A clean tone after a far weaker one: that was speech just before a call, and this
      // is the call's first.
      DropHeldTones();
      firstLongRow_ = row_;
      firstLongShare_ = share;
    } else if (!OneTone(row_, firstLongRow_)) {
      Release();
    }
  }
  openSamples_ += blockEnd - blockStart;
  if (fate_ == Fate::Undecided && openSamples_ > longest_) {
    // A whole tone, a drop-out, and a short piece on its row (speech or noise just after
    // it): the tone ended at the drop-out, and the piece is a tone of its own.
    if (openBeforeDropout_ >= shortest_ && openSamples_ - openBeforeDropout_ < shortest_) {
      SplitAtDropout();
    } else {
      fate_ = Fate::Dropped;
      waiting_.Clear();
    }
  }
  if (fate_ == Fate::Dropped && length > held_) {
    fate_ = Fate::Passing;
    Release();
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

// The burst's tones before this one showed no call: speech.
void ToneLengths::DropHeldTones() {
  heldBurst_.Clear();
  burstWaiting_.Clear();
  firstLongRow_ = NoTone;
  longTones_ = 0;
  leastLongShare_ = 0;
}

void ToneLengths::SplitAtDropout() {
  EdgeQueue before, after;
  for (uint64_t clock; waiting_.Pop(clock);) (before.Size() < edgesBeforeDropout_ ? before : after).Push(clock);
  waiting_.TakeAll(before);
  const uint8_t row = row_;
  const uint64_t openEnd = openEnd_, open = openSamples_ - openBeforeDropout_;
  openEnd_ = dropoutFrom_;
  EndTone();
  StartTone(dropoutTo_);
  row_ = row;
  openEnd_ = openEnd;
  openSamples_ = open;
  waiting_.TakeAll(after);
}

void ToneLengths::StartTone(uint64_t blockStart) {
  fate_ = Fate::Undecided;
  start_ = blockStart;
  dsrHeld_ = false;
  toneEdges_ = 0;
  openSamples_ = 0;
  openBeforeDropout_ = 0;
  trimUntil_ = 0;
  shares_ = 0;
  openBlocks_ = 0;
}

// A tone short enough is one of the set's: its edges go on once its burst is shown to be.
void ToneLengths::EndTone() {
  const bool longEnough = openEnd_ - start_ >= shortest_;
  // After a call's five: a short tone, one after a pause (a call's tones follow back to
  // back), or one far weaker than the call's own (speech, right after it).
  const double share = openBlocks_ > 0 ? shares_ / openBlocks_ : 0;
  const bool weak = share < WeakAfterCallRatio * leastLongShare_;
  if (fate_ == Fate::Undecided && longTones_ >= CallLength && (!longEnough || start_ - lastToneEnd_ >= afterCallPause_ || weak))
    waiting_.Clear();
  const bool closeRow = alike_[row_] != 1u << row_;
  const double cycle = fate_ == Fate::Undecided && closeRow ? MiddleCycle() : 0;
  // Only in a proven burst: a short tone of noise just before a call gains no cycles.
  const bool filled = fate_ == Fate::Undecided && burstProven_ && FillGaps();
  if (fate_ == Fate::Undecided) {
    if (closeRow && Ambiguous(cycle)) waiting_.Clear();
    if (closeRow) waiting_.EvenOut(FilledGapHalves * halfCycle_[row_], EvenCycle(cycle));
    if (burstProven_) {
      PassAll(waiting_);
    } else {
      if (burstWaiting_.Empty()) burstStart_ = start_;
      burstWaiting_.TakeAll(waiting_);
    }
  }
  waiting_.Clear();
  if (fate_ != Fate::None) {
    lastRow_ = filled ? row_ : NoTone;
    inBurst_ = true;
    lastToneEnd_ = openEnd_;
    if (longEnough && longTones_ < CallLength) leastLongShare_ = longTones_ == 0 ? share : std::min(leastLongShare_, share);
    if (longEnough) ++longTones_;
  }
  fate_ = Fate::None;
  row_ = NoTone;
}

// DSR's gaps within the tone, and from a piece of it just before (no edge between them,
// close enough, and not too long together), filled with the tone's own cycles.
bool ToneLengths::FillGaps() {
  const double half = halfCycle_[row_];
  // A moment or two of noise on a row gains no cycles.
  if (half <= 0 || dsrHeld_ || waiting_.Empty() || openSamples_ < leastFilled_) return false;
  const bool joins = lastOut_ == lastEdge_ && row_ == lastRow_ && start_ - lastToneEnd_ <= joined_ &&
                     openEnd_ - lastStart_ <= longest_;
  waiting_.FillGaps(FilledGapHalves * half, FilledHalfTolerance, joins ? &lastEdge_ : nullptr);
  if (!joins) lastStart_ = start_;
  waiting_.Newest(lastEdge_);
  return true;
}

// A tone on a row with a close neighbour lies near both windows of the program ('7' and
// 'L' overlap): its cycles, jittered by noise, would fall now in one, now in the other,
// and the vote would name a character at each turn, five from one tone. As an even wave
// in its own cycle, in whole clocks, it names one. Its cycle is the mean of its middle
// intervals: a tone on the higher of two close rows first opens the lower, and after the
// tone the resonator rings on at its own frequency. 0: too few edges.
double ToneLengths::MiddleCycle() const {
  const double half = halfCycle_[row_];
  return half <= 0 ? 0 : 2 * waiting_.MeanInterval(FilledGapHalves * half, CycleFromShare, CycleToShare);
}

// In whole clocks; just past where two rows' windows part (PartingMarginClocks) the row
// before: an 'L' sent at 1860 Hz is 641.49 clocks, and '7' begins at 641.5.
uint64_t ToneLengths::EvenCycle(double cycle) {
  const long whole = std::lround(cycle), below = std::lround(cycle - PartingMarginClocks);
  const long belowPeriod = ProgramPeriodOf(below);
  return static_cast<uint64_t>(belowPeriod != 0 && belowPeriod != ProgramPeriodOf(whole) ? below : whole);
}

// In deep noise a resonator's crossings lean towards its own frequency, and scatter: a
// tone that held less than DeepShareRatio of the band, and whose cycle lies within
// AmbiguousClocks of where two rows' windows part, may be either ('7' sent 1.5 % high is
// 642.4 clocks, an 'L' 641.5).
bool ToneLengths::Ambiguous(double cycle) const {
  if (openBlocks_ == 0 || shares_ / openBlocks_ >= DeepShareRatio || cycle <= 0) return false;
  return ProgramPeriodOf(std::lround(cycle - AmbiguousClocks)) != ProgramPeriodOf(std::lround(cycle + AmbiguousClocks));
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
  if (released_) {
    out_.Push(clock);
  } else {
    if (heldBurst_.Empty()) heldFrom_ = static_cast<uint64_t>(static_cast<double>(clock) / clocksPerSample_);
    heldBurst_.Push(clock);
  }
  lastOut_ = clock;
}

void ToneLengths::PassAll(EdgeQueue& edges) {
  uint64_t first = 0;
  if (!edges.Oldest(first)) return;
  edges.Newest(lastOut_);
  if (released_) {
    out_.TakeAll(edges);
  } else {
    if (heldBurst_.Empty()) heldFrom_ = static_cast<uint64_t>(static_cast<double>(first) / clocksPerSample_);
    heldBurst_.TakeAll(edges);
  }
}

void ToneLengths::Release() {
  out_.TakeAll(heldBurst_);
  released_ = true;
}

// A burst of short tones alone is none of the set's.
void ToneLengths::EndBurst() {
  if (!heldBurst_.Empty()) {
    heldEnded_ = true;
    heldUntil_ = lastToneEnd_ + heldAfter_;
  }
  lastBurstWasCall_ = longTones_ >= CallLength;
  burstWaiting_.Clear();
  burstProven_ = false;
  inBurst_ = false;
  longTones_ = 0;
  leastLongShare_ = 0;
}

void ToneLengths::Finish() {
  EndTone();
  EndBurst();
  Release();
}

}  // namespace pc
