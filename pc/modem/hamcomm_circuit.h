#pragma once
// The HamComm converter's circuit: the receiver's audio through 100 nF into 100k (a
// high-pass of about 16 Hz), then the op-amp comparator against ground with its small
// input offset, whose output drives DSR. Each part's state for a run of samples is a
// Run, kept in registers by the loop that steps it: Begin, Step for each sample, End.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "pc/modem/crossing_timer.h"
#include "pc/modem/edge_queue.h"
#include "pc/modem/settled_level.h"

namespace pc {

// The coupling capacitor and the 100k: a first-order high-pass by the bilinear
// transform, which keeps the circuit's phase at the tone frequencies to a small fraction
// of a timer clock.
class Coupling {
 public:
  static constexpr double TimeConstant = 100e-9 * 100e3;  // farad times ohm

  explicit Coupling(double sampleRate);
  struct Run {
    double pole;         // per sample
    double gain;         // on the change of the input
    double coupled;      // the voltage across the 100k
    double capacitorIn;  // the last input sample, the capacitor's left plate
    double Step(double x) {
      coupled = pole * coupled + gain * (x - capacitorIn);
      capacitorIn = x;
      if (std::fabs(coupled) < SettledLevel) coupled = 0;
      return coupled;
    }
  };
  Run Begin() const { return Run{pole_, gain_, coupled_, capacitorIn_}; }
  void End(const Run& run) {
    coupled_ = run.coupled;
    capacitorIn_ = run.capacitorIn;
  }
  // The voltage across the 100k for each input sample; `out` may be `in`.
  template <typename Sample>
  void Process(const Sample* in, size_t count, double* out) {
    Run run = Begin();
    for (size_t i = 0; i < count; ++i) out[i] = run.Step(in[i]);
    End(run);
  }
  // The capacitor has charged to the input: more of the same input gives zeros.
  bool Settled() const { return coupled_ == 0; }
  double LastInput() const { return capacitorIn_; }

 private:
  double pole_, gain_;
  double capacitorIn_ = 0;
  double coupled_ = 0;
};

// The op-amp's input offset of about a millivolt against a full-scale swing of about a
// volt (-60 dB, some 30 steps of a 16-bit sample): the comparator only flips once its
// input has gone beyond OffsetLevel on the new side, and the edge is still timed at the
// zero crossing that began that excursion. Dither and hum far below the offset thus leave
// DSR alone. An input sample is compared once the crossing timer has its look-ahead.
class Comparator {
 public:
  static constexpr double OffsetLevel = 1.0 / 1024;
  static constexpr int LookAhead = CrossingTimer::LookAheadSamples;

  explicit Comparator(CrossingTimer& timer) : timer_(timer) {}

  struct Run {
    Comparator& comparator;
    CrossingTimer& timer;
    uint64_t stored;  // input samples so far
    uint64_t zeros;   // zeros among them last, in a row
    // The comparator's side while no crossing is pending, else 0: a sample on that side
    // changes nothing, and most samples are such.
    double quietSide;
    void Step(double v) {
      timer.Put(stored++, v);
      zeros = v != 0 ? 0 : zeros + 1;
      if (stored <= LookAhead) return;
      const uint64_t index = stored - 1 - LookAhead;
      if (quietSide != 0 && timer.At(index) * quietSide >= 0) return;
      comparator.Compare(index);
      quietSide = comparator.QuietSide();
    }
  };
  Run Begin() { return Run{*this, timer_, stored_, zerosInARow_, QuietSide()}; }
  void End(const Run& run) {
    stored_ = run.stored;
    zerosInARow_ = run.zeros;
  }
  void Process(const double* input, size_t count) {
    Run run = Begin();
    for (size_t i = 0; i < count; ++i) run.Step(input[i]);
    End(run);
  }
  // The last LookAhead samples, with the silence after the end as their look-ahead.
  void Finish();
  bool PopEdge(uint64_t& clock) { return edges_.Pop(clock); }
  // The timer's window holds nothing but zeros: more zeros change nothing.
  bool Settled() const { return zerosInARow_ >= CrossingTimer::RingSize; }
  // Counts zeros that a settled comparator need not look at.
  void SkipZeros(uint64_t count) { stored_ += count; }

 private:
  double QuietSide() const { return crossingPending_ ? 0 : side_; }
  void Compare(uint64_t index);

  CrossingTimer& timer_;
  int side_ = 0;                  // +1 or -1 once the input has gone beyond the offset
  bool crossingPending_ = false;  // crossed zero towards the other side, not yet beyond the offset
  uint64_t pendingClock_ = 0;     // the time of that crossing
  uint64_t stored_ = 0;           // input samples so far
  uint64_t zerosInARow_ = 0;      // zeros among them last
  EdgeQueue edges_;
};

}  // namespace pc
