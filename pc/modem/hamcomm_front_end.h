#pragma once
// The HamComm front end, a model of the HamComm converter as a chain of stages, samples
// in and the clocks of DSR's edges out: audio at 40 kHz or more is halved in rate by the
// (1 3 3 1)/8 kernel as often as that leaves 20 kHz (the
// circuit's model need not run faster to time edges of 3.4 kHz audio); then the coupling
// capacitor; audio sampled faster than 8 kHz passes the receiver's audio band, as a
// receiver's loudspeaker output would, so that noise a wide-band recording or an SDR
// carries above it never reaches the comparator (the band follows the coupling here: both
// are linear, so the order changes nothing but the last bit); then the comparator with
// its offset, whose edges the crossing timer places between the samples.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "pc/modem/audio_band.h"
#include "pc/modem/crossing_timer.h"
#include "pc/modem/front_end.h"
#include "pc/modem/halving_kernels.h"
#include "pc/modem/hamcomm_circuit.h"
#include "pc/modem/rate_halving.h"

namespace pc {

class HamCommFrontEnd : public FrontEnd {
 public:
  static constexpr int LookAheadSamples = CrossingTimer::LookAheadSamples;

  explicit HamCommFrontEnd(uint32_t sampleRate);
  void Push(const float* samples, size_t count) override;
  void Finish() override;
  bool PopEdge(uint64_t& clock) override { return comparator_.PopEdge(clock); }
  // How many input samples make one sample of the modelled circuit (1, 2, 4 ...).
  uint32_t Decimation() const { return decimation_; }
  // An edge is out of PopEdge at the latest once the input sample this many samples after
  // it is pushed: the look-ahead, and the halvings' delay and grouping.
  double EdgeLatencySamples() const override {
    return decimation_ * (LookAheadSamples + 2.0) + (decimation_ - 1) * 0.5 - 1;
  }

 private:
  // Circuit samples that go through the stages at once: the chain checks for a settled
  // silence between such blocks.
  static constexpr size_t Block = CrossingTimer::RingSize;

  template <typename Sample>
  void PushCircuit(const Sample* samples, size_t count);
  bool SilenceSettled() const;

  RateHalvings<BinomialKernel> halvings_;
  uint32_t decimation_;
  Coupling coupling_;
  std::optional<AudioBand> audioBand_;  // above 8 kHz
  CrossingTimer timer_;
  Comparator comparator_{timer_};
  bool finished_ = false;
};

}  // namespace pc
