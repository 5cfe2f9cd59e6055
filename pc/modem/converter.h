#pragma once
// The HamComm converter: the receiver's audio through 100 nF into 100k (a high-pass of
// about 16 Hz), then the op-amp comparator against ground (with its small input offset),
// whose output drives DSR. Audio sampled faster than 8 kHz first passes the receiver's
// audio band (a low-pass at 3.4 kHz), as a receiver's loudspeaker output would: noise
// that a wide-band recording or an SDR carries above it never reached the converter.
// Audio at 40 kHz or more is halved in rate first, as often as that leaves 20 kHz: the
// circuit's model need not run faster than that to time edges of 3.4 kHz audio.
// Samples stream in, the times of DSR edges stream out.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace pc {

class Converter {
 public:
  // Taps on either side of the band-limited interpolation, and the sub-sample grid it is
  // evaluated on; an edge is known this many samples after the sample that ends its cycle.
  static constexpr int KernelHalfWidth = 12;
  static constexpr int KernelPhases = 32;
  static constexpr int LookAheadSamples = KernelHalfWidth - 1;

  explicit Converter(uint32_t sampleRate);
  // Any chunking gives the same edges.
  void Push(const float* samples, size_t count);
  // How many input samples make one sample of the modelled circuit (1, 2, 4 ...).
  uint32_t Decimation() const { return decimation_; }
  // An edge is out of PopEdge at the latest once the input sample this many samples after
  // it is pushed: the look-ahead, and the halvings' delay and grouping.
  double EdgeLatencySamples() const {
    return decimation_ * (LookAheadSamples + 2.0) + (decimation_ - 1) * 0.5 - 1;
  }
  // Flushes the look-ahead at the end of the audio; later pushes are ignored.
  void Finish();
  // The next edge, in timer clocks (1193180/s) from sample 0, rounded to whole clocks;
  // edges come out in ascending order. False while none is known yet.
  bool PopEdge(uint64_t& clock);
  size_t PendingEdges() const { return edges_.size(); }

  // One section of the audio-band low-pass (a biquad, transposed direct form II).
  struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;
  };

 private:
  static constexpr size_t RingSize = 64;  // a power of two holding the interpolation window
  static constexpr size_t RingMask = RingSize - 1;

  // A halving of the sample rate: (1 3 3 1)/8, then every other sample. The binomial
  // kernel has no negative taps (so no ringing around a step), a linear phase (a constant
  // delay of 1.5 input samples) and a triple zero at the input's Nyquist frequency, so what
  // would fold onto the tones is at least 36 dB down when at least 20 kHz remains.
  struct Halving {
    double x1 = 0, x2 = 0, x3 = 0;  // the last three inputs, newest first
    bool odd = false;               // the next input is an odd-numbered one
    // True, with the output, after each odd-numbered input.
    bool Step(double x, double& out) {
      const double oldest = x3;
      x3 = x2;
      x2 = x1;
      x1 = x;
      odd = !odd;
      if (odd) return false;
      out = (oldest + x1 + 3 * (x2 + x3)) * 0.125;
      return true;
    }
  };

  template <typename Sample>
  void PushCircuit(const Sample* samples, size_t count);
  // The audio-band low-pass on one coupled sample; inside Push's loop.
  [[gnu::always_inline]] static inline double BandLimit(Biquad& first, Biquad& second, double coupled);
  void Store(double coupled);
  template <typename Sample>
  static size_t SkipSettledSilence(const Sample* samples, size_t count, size_t from, double coupled,
                                   double capacitorIn, const Biquad& first, const Biquad& second,
                                   uint64_t& pushed);
  void Compare(uint64_t index);
  double CrossingFraction(uint64_t index, int sign) const;
  void ReconstructPair(const double* window, int phase, double& atPhase, double& atNext) const;
  [[gnu::always_inline]] static inline double CubicCrossing(double before, double from, double to, double after);
  uint64_t ClockAt(uint64_t index, double fraction) const;

  uint32_t sampleRate_;        // of the audio pushed
  uint32_t decimation_ = 1;    // input samples per circuit sample: 2 to the number of halvings
  std::vector<Halving> halvings_;
  std::vector<double> decimated_;  // a chunk after the halvings
  bool bandLimited_ = false;  // the low-pass is in the path (rates above 8 kHz)
  Biquad lowPass_[2];
  double coupling_;         // the RC high-pass's pole, per sample
  double passGain_;         // its gain on the change of the input
  double capacitorIn_ = 0;  // the last input sample, the capacitor's left plate
  double coupled_ = 0;      // the voltage across the 100k, the comparator's input
  uint64_t stored_ = 0;     // coupled samples stored, look-ahead padding included
  uint64_t samples_ = 0;    // circuit samples from real audio
  int comparator_ = 0;      // +1 or -1 once the coupled signal has gone beyond the offset
  bool crossingPending_ = false;  // crossed zero towards the other side, not yet beyond the offset
  uint64_t pendingClock_ = 0;     // the time of that crossing
  uint64_t zerosStored_ = 0;  // exact zeros stored last, in a row
  bool finished_ = false;
  // Each coupled sample is stored twice, RingSize apart, so that every interpolation
  // window is one contiguous run.
  double ring_[2 * RingSize] = {};
  std::deque<uint64_t> edges_;
  const double (*kernel_)[2 * KernelHalfWidth];  // the interpolation weights, by phase
};

}  // namespace pc
