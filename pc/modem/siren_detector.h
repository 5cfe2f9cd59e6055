#pragma once
// Listens in the receiver's audio for the tones that follow a call to set off a siren,
// as the guideline's evaluator does: the two tones of a double tone at once (or the single
// wake tone), each within its tolerance (siren_table.h), answered once they have lasted
// ResponseSeconds, and told again with their whole length once they end.
//
// The audio is halved in rate as the tone filter's is, down to 8 kHz or more; a resonator
// bank holds one resonator per siren tone and guards at their octaves, twelfths and
// lower octaves. Every FrameSeconds each resonator's frequency is measured from how far its
// state turns from block to block (a tone f off its centre turns it by 2 pi f per second),
// so a tone 20 Hz off is told apart from one within 6 Hz however loud it is. A tone is held
// when it is within its tolerance, holds a share of the receiver's band, and no guard holds
// a steady tone beside it (a musical note has overtones, a siren none). A frame matches a
// pattern when exactly its tones are held; short gaps (a fade) do not break a run.
//
// Samples stream in, findings stream out with their clock; any chunking gives the same.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "pc/modem/band_reference.h"
#include "pc/modem/halving_kernels.h"
#include "pc/modem/rate_halving.h"
#include "pc/modem/resonator_bank.h"
#include "pc/modem/siren_table.h"

namespace pc {

struct SirenFinding {
  enum class Kind { Response, End };
  Kind kind = Kind::Response;
  int pattern = 0;          // its index in the table
  uint64_t startClock = 0;  // when the tones began, in timer clocks from sample 0
  uint64_t clock = 0;       // of the response, or of the end
  double seconds = 0;       // End: how long the tones lasted
};

class SirenDetector {
 public:
  static constexpr double ResponseSeconds = 2.0;
  static constexpr double FrameSeconds = 0.050;
  static constexpr int GapFrames = 3;  // a run survives this many frames without its tones

  SirenDetector(uint32_t sampleRate, SirenTable table, BankVectors vectors = BankVectors::Widest);
  void Push(const float* samples, size_t count);
  // Ends a run that is still on at the end of the audio; later pushes are ignored.
  void Finish();
  bool PopFinding(SirenFinding& finding);
  const SirenTable& Table() const { return table_; }

 private:
  static constexpr int BlockSamples = ResonatorBank::BlockSamples;
  static constexpr int Lanes = 24;  // the siren tones and their guards
  static_assert(Lanes <= ResonatorBank::Lanes);
  static constexpr int NoPattern = -1;

  // How far each resonator's state turned, summed over a frame, for the last frames.
  struct Turns {
    double re[Lanes] = {}, im[Lanes] = {};
  };
  // A block as the bank took it, kept so that the whole bank can be run again over the
  // last frames once the siren tones' own resonators hear something.
  struct PastBlock {
    float samples[BlockSamples] = {};
    uint64_t firstSample = 0;
    bool computed = false;      // not skipped as quiet
    bool settledAfter = false;  // the bank was settled after it
  };

  struct Resonators {
    double hz[Lanes] = {};
    int count = 0;
    int guardOf[Lanes] = {};      // the siren tone a guard stands beside; -1 for a siren tone
    double multiple[Lanes] = {};  // a guard's frequency over that tone's
    Resonators(double bankRate);
  };

  void PushBank(const float* samples, size_t count);
  void ProcessBlock();
  void StepFull(const float* block, uint64_t firstSample, Turns* turns, bool inFrame);
  void SettleFull();
  void Remember(bool computed, bool settledAfter);
  void Replay();
  bool QuietBlock() const;
  void EndFrame();
  bool MayMatch() const;
  int MatchedPattern() const;
  void Follow(int pattern);
  void EndRun();
  uint64_t ClockOf(uint64_t bankSample) const;

  SirenTable table_;
  uint32_t sampleRate_;
  RateHalvings<HalfBandKernel> halvings_;
  double bankRate_;
  Resonators resonators_;
  ResonatorBank bank_;
  BandReference band_;
  int frameBlocks_;
  // The siren tones' resonators alone, run on every block; the whole bank, its guards and
  // the band run only while a siren tone holds -60 dBFS (live), a frame below it matching
  // nothing whatever they hold.
  ResonatorBank watch_;
  double watchPower_[Lanes] = {};
  bool live_ = false;
  int idleFrames_ = 0;
  std::vector<PastBlock> past_;
  size_t pastNext_ = 0, pastCount_ = 0;

  float block_[BlockSamples] = {};
  int filled_ = 0;
  uint64_t blockStart_ = 0;  // bank index of the block's first sample
  bool settled_ = true;
  bool finished_ = false;

  // The frame being measured.
  int framed_ = 0;
  double power_[Lanes] = {};
  static constexpr int TurnFrames = 4;  // a frequency is measured over this many frames
  Turns turns_[TurnFrames];
  uint64_t frame_ = 0;
  double bandPower_ = 0;
  float lastRe_[Lanes] = {}, lastIm_[Lanes] = {};

  // The run of frames that match one pattern.
  int running_ = NoPattern;
  uint64_t runStart_ = 0, runLastMatch_ = 0;  // bank samples
  int missed_ = 0;
  bool responded_ = false;
  std::deque<SirenFinding> findings_;
};

}  // namespace pc
