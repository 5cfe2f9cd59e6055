#include "pc/modem/hamcomm_front_end.h"

#include <vector>

namespace pc {
namespace {
constexpr uint32_t HighestUnbandedRate = 8000;
// Audio is halved in rate while this much remains, far above the audio band.
constexpr uint32_t LowestHalvedRate = 20000;
}  // namespace

HamCommFrontEnd::HamCommFrontEnd(uint32_t sampleRate)
    : halvings_(sampleRate, LowestHalvedRate),
      decimation_(halvings_.Decimation()),
      coupling_(static_cast<double>(sampleRate) / decimation_),
      timer_(sampleRate, decimation_) {
  if (sampleRate > HighestUnbandedRate) audioBand_.emplace(static_cast<double>(sampleRate) / decimation_);
}

void HamCommFrontEnd::Push(const float* samples, size_t count) {
  if (finished_) return;
  if (halvings_.Empty()) {
    PushCircuit(samples, count);
    return;
  }
  size_t produced;
  const double* halved = halvings_.Process(samples, count, produced);
  PushCircuit(halved, produced);
}

// Every stage at rest and the timer's window all zeros: a steady input level only adds
// zeros, which the comparator ignores, so such samples are only counted.
bool HamCommFrontEnd::SilenceSettled() const {
  return comparator_.Settled() && coupling_.Settled() && (!audioBand_ || audioBand_->Settled());
}

template <typename Sample>
void HamCommFrontEnd::PushCircuit(const Sample* samples, size_t count) {
  size_t i = 0;
  while (i < count) {
    if (SilenceSettled()) {
      const double level = coupling_.LastInput();
      const size_t from = i;
      while (i < count && samples[i] == level) ++i;
      comparator_.SkipZeros(i - from);
      if (i == count) break;
    }
    // One loop through every stage: their chains of dependent arithmetic overlap.
    const size_t end = count - i < Block ? count : i + Block;
    Coupling::Run coupling = coupling_.Begin();
    Comparator::Run comparator = comparator_.Begin();
    if (audioBand_) {
      AudioBand::Run band = audioBand_->Begin();
      for (; i < end; ++i) comparator.Step(band.Step(coupling.Step(samples[i])));
      audioBand_->End(band);
    } else {
      for (; i < end; ++i) comparator.Step(coupling.Step(samples[i]));
    }
    coupling_.End(coupling);
    comparator_.End(comparator);
  }
}

void HamCommFrontEnd::Finish() {
  if (finished_) return;
  if (!halvings_.Empty()) {
    // The last level, held, carries the last samples through the halvings without a step.
    const std::vector<float> held(4 * decimation_, static_cast<float>(halvings_.LastInput()));
    Push(held.data(), held.size());
  }
  finished_ = true;
  comparator_.Finish();
}

}  // namespace pc
