#pragma once
// How many samples from the start are exact zeros (+0 or -0), as a squelched receiver's
// digital silence gives them: whole groups are tested by their bits at once, with the
// sign shifted out, so a bank can skip them in bulk.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pc {

inline size_t ZerosAtStart(const float* samples, size_t count) {
  using Lanes = uint32_t __attribute__((vector_size(16)));
  constexpr size_t LaneCount = sizeof(Lanes) / sizeof(float);
  constexpr size_t Group = 32;
  size_t zeros = 0;
  for (; zeros + Group <= count; zeros += Group) {
    Lanes any{};
    for (size_t k = 0; k < Group; k += LaneCount) {
      Lanes bits;
      std::memcpy(&bits, samples + zeros + k, sizeof bits);
      any |= bits;
    }
    any <<= 1;
    if ((any[0] | any[1] | any[2] | any[3]) != 0) break;
  }
  while (zeros < count && samples[zeros] == 0.0f) ++zeros;
  return zeros;
}

}  // namespace pc
