#pragma once
// A halving of the sample rate: (1 3 3 1)/8, then every other sample. The binomial kernel
// has no negative taps (so no ringing around a step), a linear phase (a constant delay of
// 1.5 input samples) and a triple zero at the input's Nyquist frequency, so what would
// fold onto the tones is at least 36 dB down when at least 20 kHz remains.
#include <cstddef>

namespace pc {

class RateHalving {
 public:
  // Takes `count` samples and writes an output after each odd-numbered one (counted from
  // 0 over everything pushed); returns how many were written. `out` may be `in`.
  template <typename Sample>
  size_t Process(const Sample* in, size_t count, double* out) {
    size_t i = 0, produced = 0;
    double newest = newest_, older = older_;
    if (holdingEven_ && count > 0) {
      const double odd = in[i++];
      out[produced++] = (older + odd + 3 * (newest + heldEven_)) * 0.125;
      older = heldEven_;
      newest = odd;
      holdingEven_ = false;
    }
    // Whole pairs: the even input, then the odd one that completes the output.
    for (; i + 1 < count; i += 2) {
      const double even = in[i], odd = in[i + 1];
      out[produced++] = (older + odd + 3 * (newest + even)) * 0.125;
      older = even;
      newest = odd;
    }
    newest_ = newest;
    older_ = older;
    if (i < count) {
      heldEven_ = in[i];  // its pair comes with the next chunk
      holdingEven_ = true;
    }
    return produced;
  }
  // The last input taken.
  double LastInput() const { return holdingEven_ ? heldEven_ : newest_; }

 private:
  double newest_ = 0, older_ = 0;  // the last two inputs of whole pairs, newest first
  bool holdingEven_ = false;
  double heldEven_ = 0;
};

}  // namespace pc
