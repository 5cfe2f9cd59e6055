#pragma once
// A bank takes its samples in whole blocks: samples are gathered into the block, and each
// time it is full it is handed on and gathered anew.
#include <cstddef>
#include <cstring>

namespace pc {

template <size_t Size, typename Full>
void FillBlocks(float (&block)[Size], int& filled, const float* samples, size_t count, Full full) {
  while (count > 0) {
    const size_t n = count < Size - static_cast<size_t>(filled) ? count : Size - static_cast<size_t>(filled);
    std::memcpy(block + filled, samples, n * sizeof(float));
    filled += static_cast<int>(n);
    samples += n;
    count -= n;
    if (filled == static_cast<int>(Size)) {
      full();
      filled = 0;
    }
  }
}

}  // namespace pc
