#pragma once
// The tone filter's rule on how long a tone lasts. A set's digits and repeat tone each
// sound for its tone length (70 ms in ZVEI-1); a tone that holds the gate open clearly
// longer than that, up to HeldMs, is none of the set's: a CCIR tone of 100 ms heard on a
// ZVEI-1 station, whose 1747 Hz lies on 'U', or a vowel of speech. Its edges are
// dropped, so the program never names it. (The gate opens some 5 to 15 ms into a tone
// and closes some 5 ms after it: a 70 ms tone holds it 55 to 72 ms, a 100 ms one 80 to
// 100.) A tone still sounding after HeldMs is a long tone (the 1 s 'U' or 'J', a pager's
// wake-up tone), and its edges pass from there on.
//
// A tone is the gate open on one row, or on rows closer than the gate's CloseDistanceHz
// (it may move between 'L' and '7' within one tone); a close shorter than BridgedMs
// (noise in the middle of a tone) does not end it, and only the time the gate is open
// counts to its length (noise on its row just after it does not make it too long). A
// whole tone, a drop-out and a piece on its row shorter than ShortestRatio, too long
// together, are two tones: speech just after a call's fifth tone, on its row. A tone's
// edges are held until it is known to be short enough: they come out at the latest
// LatencySamples after the tone began, with their own clocks.
//
// In deep noise the gate closes for moments within a tone, or opens on it only in
// pieces (JoinedRatio of the tone length apart at most, and no longer together than a
// tone). Within a burst shown to be the set's, DSR's gaps in such a tone are filled with
// the tone's own cycles, as if the gate had stayed open: the program gets the cycles it
// needs to vote. Its own cycles, not the program's period: a tone too far from its row
// stays too far. No gap is filled where DSR held with the gate open (a cycle outside the
// program's window), nor in a tone the gate was open on for less than LeastFilledRatio of
// the tone length (a moment or two of noise on a row).
//
// A tone on a row with a close neighbour ('7' and 'L', whose windows in the program
// overlap) passes as an even wave in its own cycle, in whole clocks: noise would move its
// cycles now into one window, now into the other, and the vote would name a character at
// each turn. In deep noise (the row held less than DeepShareRatio of the band) such a tone
// whose cycle lies within AmbiguousClocks of where the two windows part may be either,
// and is dropped: a '7' sent 1.5 % high lies within 3 Hz of an 'L'.
//
// A burst of tones (less than BurstGapMs between them, as within a call) all shorter
// than ShortestRatio of the tone length is no call of the set either: EIA's 33 ms tones
// on a ZVEI-1 station, whose 882, 1164 and 1869 Hz lie on 'H', '2' and 'L'. A short
// tone's edges wait until a tone of its burst has been long enough, and are dropped when
// the burst ends, or has gone on for BurstHeldMs, without one. Once a burst has held a
// call's five tones long enough, a short tone after them (speech just after the call)
// belongs to no call of the set either, and is dropped, and so is a long one that
// begins a pause (AfterCallPauseMs or more) after the one before (a call's tones follow
// back to back; a sixth right after them may be the call's fifth, after speech), or that
// holds less than WeakAfterCallRatio of the band's share that the weakest of the five held
// (speech right after the call, which shares the band with its harmonics). Short
// tones that wait for their burst's proof are dropped too when the tone that proves it
// sounds clean (holds CleanShareRatio of the band): out of noise that leaves a call's
// tones whole, a short tone before its first is speech or noise just before the call,
// and would be its first character; in deep noise a call's first tone may come only in
// pieces, and they pass.
//
// A call begins with two long tones of two rows (a digit sent twice is sent with the
// repeat tone between). A burst that ends before it has shown that is speech or noise,
// a vowel or two; the program still holds its characters for two or three ticks, and a
// call that begins meanwhile would have them as its first. So a burst's edges are held
// until its second long tone of another row than the first (from then on they go on as
// they come), or as long as the latency allows. Where that second sounds clean and the
// first held less than WeakBeforeCallRatio of its share of the band, the first was speech: the
// edges held are dropped, and the second is the burst's first long tone. Once a burst ends with them held they
// wait HeldAfterMs more: they are dropped if another burst begins meanwhile, and pass on
// if none does. They are dropped too when a tone that sounds clean begins a pause
// (PauseMs) after them within the burst: out of noise that leaves a call's tones back to
// back, what came before the pause is speech.
//
// The program forgets the tones it has voted on only after ToneHoldStart ticks without
// one; a call that comes sooner after another would have the last character of the call
// before as its first (the vote still names it, and the closed sequence has none). So
// the first tone of a burst that begins less than that after a call's burst (one of at
// least a call's length of long tones) passes on only from then, with the vote afresh,
// or from MostTrimmedRatio of the tone length into it: calls 100 ms apart both come.
#include <algorithm>
#include <cstdint>

#include "codec/tone_classifier.h"
#include "codec/tone_set.h"
#include "pc/modem/edge_queue.h"
#include "pc/modem/row_lanes.h"

namespace pc {

class ToneLengths {
 public:
  static constexpr double LongestRatio = 1.15;  // of the tone length, the gate open longest for one of the set's
  static constexpr double HeldMs = 200;        // a tone longer than this is a long tone
  static constexpr double BridgedMs = 15;      // a close no longer than this is inside a tone
  static constexpr double ShortestRatio = 0.5;  // of the tone length, the gate open for a tone that makes its burst the set's
  static constexpr double BurstGapMs = 65;
  static constexpr double BurstHeldMs = 170;
  static constexpr double CleanShareRatio = 0.7;  // -1.5 dB of the band
  // The program's vote forgets its tones ToneHoldStart ticks (110 to 165 ms) after the
  // last cycle it classified; a call that follows sooner starts this much later, at most
  // MostTrimmedRatio of the tone length into its first tone.
  static constexpr double VoteMarginMs = 5;
  static constexpr double MostTrimmedRatio = 0.8;
  // DSR still for this many of the program's half cycles within a tone: the gate closed.
  static constexpr double FilledGapHalves = 1.5;
  // Clocks: a gap is filled when its cycles come within half the program's window of the tone's.
  static constexpr double FilledHalfTolerance = PeriodTolerance / 4.0;
  static constexpr double JoinedRatio = 0.5;  // of the tone length: pieces of a row this close are one tone
  // A burst that showed no call's first two tones is dropped when the next begins within this.
  static constexpr double HeldAfterMs = 120;
  // A call's tones follow back to back: between tones of a burst this is a pause (a
  // call's own tones part for 15 ms at a change), and after a call's five this, more,
  // for a sixth tone dropped there may be the call's fifth.
  static constexpr double PauseMs = 25;
  static constexpr double AfterCallPauseMs = 30;
  // Beside a call's tones, a tone that holds less than this of their share of the band is
  // speech, whose harmonics share the band: after the call's five, of the weakest's share;
  // before a clean first tone, of its share (less: a tone off its resonators by a sender's
  // drift holds less of the band too).
  static constexpr double WeakAfterCallRatio = 0.4;
  static constexpr double WeakBeforeCallRatio = 0.3;
  // Of a close row's tone's intervals, the share from which and up to which its cycle is measured.
  static constexpr double CycleFromShare = 0.4;
  static constexpr double CycleToShare = 0.85;
  static constexpr double PartingMarginClocks = 0.1;
  static constexpr double AmbiguousClocks = 0.5;
  static constexpr double DeepShareRatio = 0.3;  // -5.2 dB of the band, on average over the tone
  // Of the tone length, the gate open at least this long on a tone for its gaps to be filled.
  static constexpr double LeastFilledRatio = 0.05;

  // Blocks of bank samples at `bankRate`, for tones of `toneMs`; row r + 1 at `hz[r]`.
  // `periodClocks`, by row, the program's period for it: the wave that fills a tone's gaps
  // (none without).
  ToneLengths(double toneMs, double bankRate, const double* hz, int count, const uint16_t* periodClocks = nullptr);

  // After a block of the bank that ends at bank sample `blockEnd`, the gate open on `row`
  // (NoTone while closed), with the edges made in it: `popEdge(clock)` as PopEdge.
  // `share`: how much of the band the row held in it (it sounded clean from CleanShareRatio).
  template <typename PopEdge>
  void Block(uint8_t row, uint64_t blockStart, uint64_t blockEnd, PopEdge&& popEdge, double share = 0) {
    cleanBlock_ = share >= CleanShareRatio;
    Track(row, blockStart, blockEnd);
    if (row != NoTone) {
      shares_ += share;
      ++openBlocks_;
    }
    int edges = 0;
    for (uint64_t clock; popEdge(clock); ++edges) Route(clock);
    // Open, but DSR held (a cycle outside the program's window): the tone's gaps stay.
    if (row != NoTone && fate_ == Fate::Undecided) {
      if (edges == 0 && toneEdges_ > 0) dsrHeld_ = true;
      toneEdges_ += edges;
    }
  }
  // The end of the audio: a tone still held is as long as it got.
  void Finish();
  bool PopEdge(uint64_t& clock) { return out_.Pop(clock); }
  // Bank samples from a tone's start by which its edges are out.
  double LatencySamples() const { return static_cast<double>(std::max({longest_ + bridged_, burstHeld_, longest_ + heldAfter_})); }

 private:
  enum class Fate { None, Undecided, Dropped, Passing };
  void Track(uint8_t row, uint64_t blockStart, uint64_t blockEnd);
  void Route(uint64_t clock);
  void EndTone();
  void SplitAtDropout();
  void DropHeldTones();
  void StartTone(uint64_t blockStart);
  bool FillGaps();
  double MiddleCycle() const;
  static uint64_t EvenCycle(double cycle);
  bool Ambiguous(double cycle) const;
  void ProveBurst();
  void EndBurst();
  // To the program, noting the newest edge.
  void Pass(uint64_t clock);
  void PassAll(EdgeQueue& edges);
  void Release();
  bool OneTone(uint8_t row, uint8_t other) const { return alike_[row] >> other & 1; }

  uint64_t longest_;  // bank samples
  uint64_t held_;
  uint64_t bridged_;
  uint64_t shortest_;
  uint64_t burstGap_;
  uint64_t burstHeld_;
  uint64_t joined_;
  uint64_t heldAfter_;
  uint64_t pause_;
  uint64_t afterCallPause_;
  uint64_t leastFilled_;
  bool afterPause_ = false;  // the tone began a pause after the one before, within the burst
  double clocksPerSample_;       // timer clocks per bank sample
  uint64_t voteForgetsClocks_;   // after the last edge passed on, the program's vote is afresh
  uint64_t mostTrimmedClocks_;
  uint32_t alike_[RowLevels::MostRows + 1] = {};  // by row, a bit per row as close
  double halfCycle_[RowLevels::MostRows + 1] = {};  // by row, the program's, in timer clocks; 0: no fill
  bool dsrHeld_ = false;      // the gate open on it, DSR held
  int toneEdges_ = 0;
  uint64_t openSamples_ = 0;  // of the tone, the gate open
  uint64_t openBeforeDropout_ = 0;         // of it, before its last drop-out
  uint64_t dropoutFrom_ = 0, dropoutTo_ = 0;  // that drop-out, in bank samples
  size_t edgesBeforeDropout_ = 0;
  uint8_t lastRow_ = NoTone;  // the tone before, when its gaps were filled
  uint64_t lastStart_ = 0;    // its start, or of the first piece of it
  uint64_t lastEdge_ = 0;     // its last edge
  Fate fate_ = Fate::None;
  uint8_t row_ = NoTone;
  uint64_t start_ = 0;    // the tone's first bank sample
  uint64_t openEnd_ = 0;  // the end of its last open block
  EdgeQueue waiting_;  // the edges of the tone sounding
  bool inBurst_ = false;
  bool burstProven_ = false;  // a tone of the burst was long enough
  bool cleanBlock_ = false;   // the block being tracked sounded clean
  uint64_t burstStart_ = 0;   // the first short tone waiting
  uint64_t lastToneEnd_ = 0;
  int longTones_ = 0;  // of the burst, at least ShortestRatio of the tone length
  EdgeQueue burstWaiting_;  // the edges of the burst's short tones, before its proof
  EdgeQueue out_;
  // The edges of a burst of one row so far, held: a call holds two rows at least.
  EdgeQueue heldBurst_;            // the edges of a burst that has not yet shown a call's first two tones
  bool released_ = true;           // the burst's edges go on as they pass
  uint8_t firstLongRow_ = NoTone;  // of the burst's first long tone
  double firstLongShare_ = 0;      // its share of the band
  uint64_t heldFrom_ = 0;          // bank sample of the first edge held
  bool heldEnded_ = false;         // its burst has ended: its edges wait for the next burst, or until
  uint64_t heldUntil_ = 0;
  uint64_t lastOut_ = 0;            // the newest edge passed on
  bool lastBurstWasCall_ = false;   // the burst before held a call's length of long tones
  uint64_t trimUntil_ = 0;          // the tone's edges before this clock are dropped
  double shares_ = 0;   // of the tone's open blocks, summed: the row's share of the band
  int openBlocks_ = 0;
  double leastLongShare_ = 0;  // of the burst's first long tones, the least share of the band
};

}  // namespace pc
