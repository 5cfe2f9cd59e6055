// The siren detector: its resonators, the blocks and frames, and the runs of a pattern.
#include "pc/modem/siren_detector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "pc/modem/block_fill.h"
#include "pc/modem/zeros_at_start.h"
#include "platform/pit.h"

namespace pc {
namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double TimerClocksPerSecond = Pit::ClockHz;
constexpr uint32_t LowestBankRate = 8000;
constexpr ResonatorBank::Tuning Tuning = {
    20,     // Hz of band: a 16 ms time constant, 23 dB down at the nearest other siren tone
    8.7,    // dB: the peak hold falls this much ...
    0.050,  // ... in this many seconds
};
// A held tone: at least -60 dBFS (a resonator holds A^2 / 4), with at least this share of
// the power in the receiver's band (a sine holds 2 |z|^2 of it).
constexpr double LowestTonePower = 1e-3 * 1e-3 / 4;
constexpr double LeastToneShare = 0.02;
// The tones of a pattern together hold at least this share of the band.
constexpr double LeastPatternShare = 0.06;
// A frequency (measured over TurnFrames frames, the last one's included) is taken within
// its tolerance give or take this much: the other tone of a pair, leaking into the
// resonator, draws the measure towards it (by 0.5 Hz for 675 + 825 Hz).
constexpr double MeasureMarginHz = 1.0;
// A guard holds the overtone (or the lower octave) of a siren tone when it holds the band
// as a tone does, this much of the siren tone's power, and lies as far off its centre as
// that tone's overtone would: its multiple of the tone's own offset, within this.
constexpr double GuardToleranceHz = 5;
constexpr double GuardPowerRatio = 0.05;
// Overtones of a siren tone that a musical note would bring along, and the note an octave
// below whose overtone it would be.
constexpr double GuardMultiples[] = {2, 3, 0.5};
// The guards stay in the receiver's band and below the bank's Nyquist frequency.
constexpr double LowestGuardHz = 300, HighestGuardHz = 3400, HighestShareOfRate = 0.45;
// Quiet blocks (every sample below -80 dBFS) into a decayed bank change nothing that a
// frame could hold: the bank's state is set to zeros, and such blocks are only counted.
constexpr float QuietLevel = 1e-4f;
constexpr float SettledPower = QuietLevel * QuietLevel;
constexpr float SettledSection = 10 * QuietLevel;
constexpr size_t SkippableZeros = 256;  // a run of exact zeros worth skipping before the halvings
constexpr int NoTone = -1;
// The whole bank runs from a frame in which a pattern's tones each hold this share of a
// held tone's least power in their own resonators (a margin for rounding only), and
// stops after this many frames without one. It starts by running again over the last
// frames, from this many frames before the first whose turns count: by then its state
// from before has fallen by 54 dB.
constexpr double WatchPowerShare = 0.9;
constexpr int IdleFrames = 4;
constexpr int WarmFrames = 2;
// A frame that holds only a little of the tones at either end of a run still matches: the
// length told leaves out this many frames.
constexpr double EdgeFrames = 1.5;

int SirenLane(int hz) {
  for (int lane = 0; lane < SirenToneCount; ++lane)
    if (SirenToneHz[lane] == hz) return lane;
  return NoTone;
}

}  // namespace

SirenDetector::Resonators::Resonators(double bankRate) {
  for (int lane = 0; lane < SirenToneCount; ++lane) {
    hz[count] = SirenToneHz[lane];
    guardOf[count++] = NoTone;
  }
  const double highest = std::min(HighestGuardHz, HighestShareOfRate * bankRate);
  for (int lane = 0; lane < SirenToneCount; ++lane) {
    for (double times : GuardMultiples) {
      const double guard = SirenToneHz[lane] * times;
      if (guard < LowestGuardHz || guard > highest || count == Lanes) continue;
      hz[count] = guard;
      multiple[count] = times;
      guardOf[count++] = lane;
    }
  }
}

SirenDetector::SirenDetector(uint32_t sampleRate, SirenTable table, BankVectors vectors)
    : table_(std::move(table)),
      sampleRate_(sampleRate),
      halvings_(sampleRate, LowestBankRate),
      bankRate_(static_cast<double>(sampleRate) / halvings_.Decimation()),
      resonators_(bankRate_),
      bank_(resonators_.hz, resonators_.count, bankRate_, Tuning, vectors),
      band_(bankRate_, Tuning.bandHz, vectors),
      frameBlocks_(std::max(1, static_cast<int>(std::lround(FrameSeconds * bankRate_ / BlockSamples)))),
      watch_(resonators_.hz, SirenToneCount, bankRate_, Tuning, vectors),
      past_(static_cast<size_t>((TurnFrames + WarmFrames) * frameBlocks_)) {}

void SirenDetector::Push(const float* samples, size_t count) {
  if (finished_) return;
  while (count > 0) {
    if (settled_ && filled_ == 0 && halvings_.Settled()) {
      const size_t zeros = ZerosAtStart(samples, count);
      if (zeros >= SkippableZeros) {
        uint64_t m = halvings_.Empty() ? zeros : halvings_.SkipZeros(zeros);
        std::fill(std::begin(block_), std::end(block_), 0.0f);
        // Whole frames of zeros with no run on change nothing but the frames' count.
        while (running_ == NoPattern && framed_ == 0 && m >= static_cast<uint64_t>(frameBlocks_ * BlockSamples) * TurnFrames) {
          const uint64_t frames = m / (static_cast<uint64_t>(frameBlocks_) * BlockSamples) - TurnFrames;
          if (frames == 0) break;
          blockStart_ += frames * static_cast<uint64_t>(frameBlocks_) * BlockSamples;
          frame_ += frames;
          for (Turns& turns : turns_) turns = Turns{};
          m -= frames * static_cast<uint64_t>(frameBlocks_) * BlockSamples;
        }
        for (; m >= static_cast<uint64_t>(BlockSamples); m -= BlockSamples) ProcessBlock();  // quiet: only counted
        filled_ = static_cast<int>(m);
        samples += zeros;
        count -= zeros;
        continue;
      }
    }
    const size_t n = std::min(count, HalvingChunkLimit);
    halvings_.Feed(samples, n, [this](const float* bankSamples, size_t m) { PushBank(bankSamples, m); });
    samples += n;
    count -= n;
  }
}

void SirenDetector::PushBank(const float* samples, size_t count) {
  FillBlocks(block_, filled_, samples, count, [this] { ProcessBlock(); });
}

bool SirenDetector::QuietBlock() const {
  for (float x : block_)
    if (!(std::fabs(x) < QuietLevel)) return false;
  return true;
}

void SirenDetector::ProcessBlock() {
  bool computed = false, settledAfter = false;
  if (!(settled_ && QuietBlock())) {
    computed = true;
    settled_ = false;
    watch_.BeginBlock(blockStart_);
    watch_.Step(block_);
    const float* power = watch_.Power();
    for (int lane = 0; lane < SirenToneCount; ++lane) watchPower_[lane] += power[lane];
    if (live_) StepFull(block_, blockStart_, &turns_[frame_ % TurnFrames], true);
    if (QuietBlock() && watch_.PeaksBelow(SettledPower) &&
        (!live_ || (bank_.PeaksBelow(SettledPower) && band_.DecayedBelow(SettledPower, SettledSection)))) {
      watch_.Settle();
      SettleFull();
      settled_ = true;
      settledAfter = true;
    }
  }
  Remember(computed, settledAfter);
  blockStart_ += BlockSamples;
  if (++framed_ == frameBlocks_) EndFrame();
}

// One block through the whole bank and the band; `turns` takes how far the states turned,
// and the frame's powers the block's when it is in the frame being measured.
void SirenDetector::StepFull(const float* block, uint64_t firstSample, Turns* turns, bool inFrame) {
  bank_.BeginBlock(firstSample);
  bank_.Step(block);
  band_.Step(block);
  const float* power = bank_.Power();
  for (int r = 0; r < resonators_.count; ++r) {
    const float re = bank_.ZRe(r), im = bank_.ZIm(r);
    if (inFrame) power_[r] += power[r];
    if (turns) {
      turns->re[r] += static_cast<double>(re) * lastRe_[r] + static_cast<double>(im) * lastIm_[r];
      turns->im[r] += static_cast<double>(im) * lastRe_[r] - static_cast<double>(re) * lastIm_[r];
    }
    lastRe_[r] = re;
    lastIm_[r] = im;
  }
  if (inFrame) bandPower_ += band_.Power();
}

void SirenDetector::SettleFull() {
  bank_.Settle();
  band_.Settle();
  std::fill(std::begin(lastRe_), std::end(lastRe_), 0.0f);
  std::fill(std::begin(lastIm_), std::end(lastIm_), 0.0f);
}

void SirenDetector::Remember(bool computed, bool settledAfter) {
  PastBlock& past = past_[pastNext_];
  std::memcpy(past.samples, block_, sizeof block_);
  past.firstSample = blockStart_;
  past.computed = computed;
  past.settledAfter = settledAfter;
  pastNext_ = (pastNext_ + 1) % past_.size();
  pastCount_ = std::min(pastCount_ + 1, past_.size());
}

// The whole bank over the remembered blocks, from a settled state: the turns of the last
// TurnFrames frames, and the powers of the frame being measured.
void SirenDetector::Replay() {
  const uint64_t frameSamples = static_cast<uint64_t>(frameBlocks_) * BlockSamples;
  for (Turns& turns : turns_) turns = Turns{};
  std::fill(std::begin(power_), std::end(power_), 0.0);
  bandPower_ = 0;
  SettleFull();
  for (size_t k = 0; k < pastCount_; ++k) {
    const PastBlock& past = past_[(pastNext_ + past_.size() - pastCount_ + k) % past_.size()];
    if (past.computed) {
      const uint64_t frame = past.firstSample / frameSamples;
      Turns* turns = frame + TurnFrames > frame_ ? &turns_[frame % TurnFrames] : nullptr;
      StepFull(past.samples, past.firstSample, turns, frame == frame_);
    }
    if (past.settledAfter) SettleFull();
  }
  live_ = true;
}

// Some pattern's tones each hold nearly a held tone's least power in the siren tones' own
// resonators: short of that the frame matches no pattern.
bool SirenDetector::MayMatch() const {
  auto loud = [&](int hz) { return watchPower_[SirenLane(hz)] / framed_ >= WatchPowerShare * LowestTonePower; };
  for (const SirenPattern& pattern : table_)
    if (loud(pattern.lowHz) && (pattern.Single() || loud(pattern.highHz))) return true;
  return false;
}

// The pattern whose tones, and only those, the frame held; NoPattern for none.
int SirenDetector::MatchedPattern() const {
  const double blockSeconds = BlockSamples / bankRate_;
  double power[Lanes];
  for (int r = 0; r < resonators_.count; ++r) power[r] = power_[r] / framed_;
  // Measured only where a test needs it.
  auto offsetHz = [&](int r) {
    double re = 0, im = 0;
    for (int f = 0; f < TurnFrames; ++f) {
      re += turns_[f].re[r];
      im += turns_[f].im[r];
    }
    return std::atan2(im, re) / (2 * Pi * blockSeconds);
  };
  const double band = bandPower_ / framed_;
  bool held[SirenToneCount] = {};
  double toneOffsetHz[SirenToneCount] = {};
  for (int lane = 0; lane < SirenToneCount; ++lane) {
    if (!(power[lane] >= LowestTonePower && 2 * power[lane] >= LeastToneShare * band)) continue;
    toneOffsetHz[lane] = offsetHz(lane);
    held[lane] = std::fabs(toneOffsetHz[lane]) <= SirenToleranceHz(SirenToneHz[lane]) + MeasureMarginHz;
  }
  for (int r = SirenToneCount; r < resonators_.count; ++r) {
    const int lane = resonators_.guardOf[r];
    if (!held[lane]) continue;
    const double guardOffsetHz = offsetHz(r);
    // An overtone off the guard's centre is heard weaker, as the resonator's band falls.
    const double off = 2 * guardOffsetHz / Tuning.bandHz;
    const double overtone = power[r] * (1 + off * off);
    if (overtone >= GuardPowerRatio * power[lane] && 2 * overtone >= LeastToneShare * band &&
        std::fabs(guardOffsetHz - resonators_.multiple[r] * toneOffsetHz[lane]) <= GuardToleranceHz)
      held[lane] = false;
  }
  for (size_t p = 0; p < table_.size(); ++p) {
    const int low = SirenLane(table_[p].lowHz);
    const int high = table_[p].Single() ? NoTone : SirenLane(table_[p].highHz);
    bool exactly = true;
    for (int lane = 0; lane < SirenToneCount; ++lane) exactly = exactly && held[lane] == (lane == low || lane == high);
    const double together = power[low] + (high == NoTone ? 0 : power[high]);
    if (exactly && 2 * together >= LeastPatternShare * band) return static_cast<int>(p);
  }
  return NoPattern;
}

void SirenDetector::EndFrame() {
  const bool heard = MayMatch();
  if (heard && !live_) Replay();
  idleFrames_ = heard || running_ != NoPattern ? 0 : idleFrames_ + 1;
  const int matched = live_ ? MatchedPattern() : NoPattern;
  if (idleFrames_ >= IdleFrames) live_ = false;
  framed_ = 0;
  std::fill(std::begin(watchPower_), std::end(watchPower_), 0.0);
  std::fill(std::begin(power_), std::end(power_), 0.0);
  bandPower_ = 0;
  turns_[++frame_ % TurnFrames] = Turns{};
  Follow(matched);
}

void SirenDetector::Follow(int pattern) {
  const uint64_t frameEnd = blockStart_;
  if (pattern != NoPattern && pattern == running_) {
    runLastMatch_ = frameEnd;
    missed_ = 0;
  } else if (pattern != NoPattern) {
    EndRun();
    running_ = pattern;
    runStart_ = frameEnd - static_cast<uint64_t>(frameBlocks_) * BlockSamples;
    runLastMatch_ = frameEnd;
    missed_ = 0;
    responded_ = false;
  } else if (running_ != NoPattern && ++missed_ > GapFrames) {
    EndRun();
  }
  if (running_ != NoPattern && !responded_ && static_cast<double>(runLastMatch_ - runStart_) >= ResponseSeconds * bankRate_) {
    responded_ = true;
    findings_.push_back({SirenFinding::Kind::Response, running_, ClockOf(runStart_), ClockOf(runLastMatch_), 0});
  }
}

void SirenDetector::EndRun() {
  if (running_ != NoPattern && responded_) {
    findings_.push_back({SirenFinding::Kind::End, running_, ClockOf(runStart_), ClockOf(blockStart_),
                         static_cast<double>(runLastMatch_ - runStart_) / bankRate_ - EdgeFrames * FrameSeconds});
  }
  running_ = NoPattern;
  responded_ = false;
}

uint64_t SirenDetector::ClockOf(uint64_t bankSample) const {
  const double inputSample = static_cast<double>(bankSample) * halvings_.Decimation();
  return static_cast<uint64_t>(std::llround(inputSample * TimerClocksPerSecond / sampleRate_));
}

void SirenDetector::Finish() {
  if (finished_) return;
  EndRun();
  finished_ = true;
}

bool SirenDetector::PopFinding(SirenFinding& finding) {
  if (findings_.empty()) return false;
  finding = findings_.front();
  findings_.pop_front();
  return true;
}

}  // namespace pc
