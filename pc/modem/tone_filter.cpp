// The tone-filter front end: the chain of its stages, the bank's blocks, and the skipping
// of a settled silence.
#include "pc/modem/tone_filter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/modem/block_fill.h"
#include "pc/modem/zeros_at_start.h"
#include "platform/pit.h"

namespace pc {
namespace {

constexpr double TimerClocksPerSecond = Pit::ClockHz;
// The bank runs at the lowest rate of 8 kHz or more that halvings of the audio reach.
constexpr uint32_t LowestBankRate = 8000;
constexpr ResonatorBank::Tuning Resonators = {
    20,     // Hz of band
    8.7,    // dB: the peak hold falls this much ...
    0.050,  // ... in this many seconds
};
// Audio below this level (-80 dBFS, a few steps of 16 bits, as dither in a squelched
// pause) can never bring a resonator up to the gate's lowest level. Once the bank has
// also decayed below it (these limits), its state is set to exact zeros, and such quiet
// blocks pass without being computed: the gate stays closed through them either way.
constexpr float QuietLevel = 1e-4f;
constexpr float SettledPower = QuietLevel * QuietLevel;
constexpr float SettledBand = QuietLevel * QuietLevel;
constexpr float SettledSection = 10 * QuietLevel;
}  // namespace

ToneFilter::ProgramPeriods::ProgramPeriods(const RowPeriodEdges& rows) {
  for (int r = 0; r <= RowLanes::MostRows; ++r) clocks[r] = rows.PeriodClocks(static_cast<uint8_t>(r));
}

ToneFilter::Frequencies::Frequencies(const ToneSet& tones)
    : count(tones.rows < RowLanes::MostRows ? tones.rows : RowLanes::MostRows) {
  for (int r = 0; r < count; ++r) hz[r] = TimerClocksPerSecond / tones.periodClocks[r + 1];
}

ToneFilter::ToneFilter(uint32_t sampleRate, BankVectors vectors, const ToneSet& tones, const ToneSet& programTones)
    : halvings_(sampleRate, LowestBankRate),
      bankRate_(static_cast<double>(sampleRate) / halvings_.Decimation()),
      frequencies_(tones),
      lanes_(frequencies_.hz, frequencies_.count, Resonators.bandHz, bankRate_ / BlockSamples),
      bank_(lanes_.LaneHz(), lanes_.LaneCount(), bankRate_, Resonators, vectors),
      band_(bankRate_, Resonators.bandHz, vectors),
      gate_(frequencies_.hz, frequencies_.count, bankRate_ / BlockSamples),
      edges_(sampleRate, halvings_.Decimation()),
      rowEdges_(tones, programTones, sampleRate, halvings_.Decimation()),
      lengths_(tones.durations.shortMs, bankRate_, frequencies_.hz, frequencies_.count, ProgramPeriods(rowEdges_).clocks) {}

double ToneFilter::EdgeLatencySamples() const {
  return (BlockSamples + 1.0 + lengths_.LatencySamples()) * Decimation();
}

void ToneFilter::Push(const float* samples, size_t count) {
  if (finished_) return;
  while (count > 0) {
    size_t n = count < ChunkLimit ? count : ChunkLimit;
    if (Settled()) {
      // A settled line fed exact zeros stays exactly settled: only count the samples.
      size_t zeros = ZerosAtStart(samples, count);
      if (zeros >= SkippableZeros) {
        SkipZeros(zeros);
        samples += zeros;
        count -= zeros;
        continue;
      }
    }
    halvings_.Feed(samples, n, [this](const float* bankSamples, size_t m) { PushBank(bankSamples, m); });
    samples += n;
    count -= n;
  }
}

void ToneFilter::PushBank(const float* samples, size_t count) {
  FillBlocks(block_, filled_, samples, count, [this] { ProcessBlock(); });
}

// Exact zeros into a settled line: the halvings' parity and the bank's count move on, and
// whole blocks pass without being computed: they would leave every state at zero.
void ToneFilter::SkipZeros(size_t zeros) {
  uint64_t m = halvings_.SkipZeros(zeros);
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
  if (!settled_) return false;
  if (!halvings_.Settled()) return false;
  for (int i = 0; i < filled_; ++i)
    if (block_[i] != 0) return false;
  return true;
}

// Every sample below QuietLevel, by the bits of its magnitude (a NaN is never quiet),
// four at a time.
bool ToneFilter::QuietBlock() const {
  using Bits4 = uint32_t __attribute__((vector_size(4 * sizeof(uint32_t))));
  uint32_t quietBits;
  std::memcpy(&quietBits, &QuietLevel, sizeof quietBits);
  Bits4 loud = {};
  for (int k = 0; k < BlockSamples; k += 4) {
    Bits4 b;
    std::memcpy(&b, &block_[k], sizeof b);
    loud |= (b & 0x7FFFFFFFu) >= quietBits;
  }
  return (loud[0] | loud[1] | loud[2] | loud[3]) == 0;
}

void ToneFilter::ProcessBlock() {
  // A settled bank stays settled through quiet audio: nothing to compute.
  if (settled_ && QuietBlock()) {
    blockStart_ += BlockSamples;
    return;
  }
  bank_.BeginBlock(blockStart_);
  settled_ = false;

  // The gate can open in this block only on the row that led the last one: the state of
  // its resonators before the block starts DSR through the one that stands for it.
  const int candidate = gate_.Leader() != ToneGate::None ? gate_.Leader() : 0;
  const int candidateLanes[] = {candidate, lanes_.Below(candidate), lanes_.Above(candidate)};
  PhaseEdges::Start starts[3];
  for (int k = 0; k < 3; ++k) {
    const int lane = candidateLanes[k] != RowLanes::NoLane ? candidateLanes[k] : candidate;
    starts[k] = {bank_.ZRe(lane), bank_.ZIm(lane), bank_.RotRe(lane), bank_.RotIm(lane)};
  }
  const int wasSelected = gate_.Selected();
  bank_.Step(block_);
  band_.Step(block_);
  lanes_.Smooth(bank_);
  // The rows' levels only where a row could lead: no row is stronger than the strongest
  // resonator.
  if (gate_.CouldLead(bank_.Strongest(), band_.Power(), gate_.OpeningPurity())) {
    lanes_.Update(bank_, wasSelected, followedLane_);
    gate_.Decide(lanes_.Levels(), band_.Power());
  } else {
    gate_.DecideNone();
  }

  const int selected = gate_.Selected();
  if (selected != ToneGate::None) {
    const int lane = lanes_.Levels().lane[selected];
    // Another resonator's crossings start a wave of their own.
    if (selected == wasSelected && lane != followedLane_) rowEdges_.Release();
    followedLane_ = lane;
    const int k = lane == candidateLanes[1] ? 1 : lane == candidateLanes[2] ? 2 : 0;
    edges_.Follow(lane, bank_.Omega(lane), bank_.Pole(), starts[k], block_, BlockSamples, blockStart_);
    // A side resonator's tone lies off its row by as much as the resonator: DSR carries
    // its cycles with that taken out, so the program judges the tone as the row's own.
    const double sideScale = bank_.Hz(lane) / bank_.Hz(selected);
    if (rowEdges_.Active() || lanes_.IsSide(lane)) rowEdges_.Follow(RowOf(selected), blockStart_, BlockSamples, edges_, sideScale);
  } else {
    edges_.Release();
    rowEdges_.Release();
  }
  // The row's share of the band, as the gate weighs it (a sine's power is A^2 / 4).
  const double share = selected != ToneGate::None && band_.Power() > 0 ? 2.0 * lanes_.Levels().power[selected] / band_.Power() : 0;
  lengths_.Block(SelectedRow(), blockStart_, blockStart_ + BlockSamples, [this](uint64_t& clock) { return PopDsrEdge(clock); },
                 share);
  blockStart_ += BlockSamples;

  SettleIfDecayed();
}

// The next edge of DSR, from the wave or the crossings, whichever made this block's. Where
// DSR moves between them (a side resonator takes over, or gives back), the first edge of
// one can lie a fraction of a sample before the last of the other: DSR does not go back,
// and that edge is left out.
bool ToneFilter::PopDsrEdge(uint64_t& clock) {
  while (rowEdges_.PopEdge(clock) || edges_.PopEdge(clock)) {
    if (anyEdge_ && clock < lastEdge_) continue;
    lastEdge_ = clock;
    anyEdge_ = true;
    return true;
  }
  return false;
}

// After a quiet block, once everything has decayed below any level the gate can open on,
// the state becomes exact zeros, and quiet blocks after it are skipped. (A weak tone
// that is only building up is not quiet, so it is never cut short.) The cheap tests first.
void ToneFilter::SettleIfDecayed() {
  if (!gate_.Idle() || !band_.DecayedBelow(SettledBand, SettledSection)) return;
  if (!bank_.PeaksBelow(SettledPower) || !QuietBlock()) return;
  bank_.Settle();
  lanes_.ClearSettled();
  band_.Settle();
  gate_.Settle();
  edges_.Release();
  rowEdges_.Release();
  lengths_.Finish();
  settled_ = true;
}

void ToneFilter::Finish() {
  if (finished_) return;
  // Silence after the end carries the last samples through the halvings and the block.
  const std::vector<float> tail((HalfBandKernel::Taps + BlockSamples) * Decimation(), 0.0f);
  Push(tail.data(), tail.size());
  lengths_.Finish();
  finished_ = true;
}

}  // namespace pc
