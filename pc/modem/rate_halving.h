#pragma once
// A halving of the sample rate: a low-pass kernel, then every other sample. Each output
// is the kernel over the Taps inputs that end at an odd-numbered input (counted from 0
// over everything pushed); the inputs before the first are zeros. Each front end brings
// its own kernel (halving_kernels.h); the chain of halvings and how many it has are the
// same for both.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "pc/modem/halving_kernels.h"

namespace pc {

// How many input samples make one sample after the halvings: as many halvings as leave
// at least `lowestRate`.
inline uint32_t DecimationFor(uint32_t sampleRate, uint32_t lowestRate) {
  uint32_t decimation = 1;
  while (sampleRate / (2 * decimation) >= lowestRate) decimation *= 2;
  return decimation;
}

// Kernel: Sample, the type it computes in; Taps; Slack, how many samples past the last
// window it may read; Filter(x, outputs, out), out[m] from the window x[2m] .. x[2m + Taps - 1].
template <typename Kernel>
class RateHalving {
 public:
  using Sample = typename Kernel::Sample;
  static constexpr size_t History = Kernel::Taps - 1;
  static constexpr size_t ChunkLimit = HalvingChunkLimit;

  RateHalving() : window_(History + ChunkLimit + Kernel::Slack, Sample{0}) {}

  // Takes `count` samples and writes an output after each odd-numbered one; returns how
  // many were written. `out` may be `in`: each chunk is copied before its outputs are written.
  template <typename Input>
  size_t Process(const Input* in, size_t count, Sample* out) {
    size_t produced = 0;
    while (count > 0) {
      const size_t n = count < ChunkLimit ? count : ChunkLimit;
      produced += ProcessChunk(in, n, out + produced);
      in += n;
      count -= n;
    }
    return produced;
  }
  // The last input taken.
  Sample LastInput() const { return window_[History - 1]; }
  // Every remembered input is zero: zeros in give zeros out.
  bool Settled() const {
    for (size_t k = 0; k < History; ++k)
      if (window_[k] != 0) return false;
    return true;
  }
  // Zeros into a settled halving: only the parity moves on. Returns the outputs, all zero.
  uint64_t SkipZeros(uint64_t count) {
    const uint64_t outputs = (count + (odd_ ? 1 : 0)) / 2;
    if (count & 1) odd_ = !odd_;
    return outputs;
  }

 private:
  template <typename Input>
  size_t ProcessChunk(const Input* in, size_t count, Sample* out) {
    Sample* x = window_.data();  // the history, then the inputs, then zeros
    if constexpr (std::is_same_v<Input, Sample>) {
      std::memcpy(x + History, in, count * sizeof(Sample));
    } else {
      for (size_t k = 0; k < count; ++k) x[History + k] = static_cast<Sample>(in[k]);
    }
    std::memset(static_cast<void*>(x + History + count), 0, Kernel::Slack * sizeof(Sample));
    const size_t first = odd_ ? 0 : 1;  // where the window of the first output begins
    const size_t outputs = count > first ? (count - first + 1) / 2 : 0;
    Kernel::Filter(x + first, outputs, out);
    std::memmove(static_cast<void*>(x), x + count, History * sizeof(Sample));
    if (count & 1) odd_ = !odd_;
    return outputs;
  }

  std::vector<Sample> window_;  // the last History inputs first
  bool odd_ = false;            // the next input is an odd-numbered one
};

// The halvings of a front end, one after the other.
template <typename Kernel>
class RateHalvings {
 public:
  using Sample = typename Kernel::Sample;

  RateHalvings(uint32_t sampleRate, uint32_t lowestRate) : decimation_(DecimationFor(sampleRate, lowestRate)) {
    for (uint32_t d = 1; d < decimation_; d *= 2) stages_.emplace_back();
  }
  // Input samples per output sample (1, 2, 4 ...).
  uint32_t Decimation() const { return decimation_; }
  bool Empty() const { return stages_.empty(); }
  // `count` samples through every halving; the outputs, `produced` of them, stay valid
  // until the next call. Only with at least one halving.
  template <typename Input>
  const Sample* Process(const Input* in, size_t count, size_t& produced) {
    if (out_.size() < count / 2 + 1) out_.resize(count / 2 + 1);
    produced = stages_[0].Process(in, count, out_.data());
    for (size_t s = 1; s < stages_.size(); ++s) produced = stages_[s].Process(out_.data(), produced, out_.data());
    return out_.data();
  }
  // `count` samples through every halving, or as they are when there is none, to
  // `take(samples, n)`.
  template <typename Take>
  void Feed(const Sample* in, size_t count, Take take) {
    if (Empty()) {
      take(in, count);
      return;
    }
    size_t produced;
    const Sample* out = Process(in, count, produced);
    take(out, produced);
  }
  bool Settled() const {
    for (const RateHalving<Kernel>& stage : stages_)
      if (!stage.Settled()) return false;
    return true;
  }
  // Zeros into settled halvings; returns the zeros that come out.
  uint64_t SkipZeros(uint64_t count) {
    for (RateHalving<Kernel>& stage : stages_) count = stage.SkipZeros(count);
    return count;
  }
  // The last input taken by the first halving.
  Sample LastInput() const { return stages_[0].LastInput(); }

 private:
  uint32_t decimation_;
  std::vector<RateHalving<Kernel>> stages_;
  std::vector<Sample> out_;
};

}  // namespace pc
