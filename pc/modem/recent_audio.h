#pragma once
// The last stretch of the receiver's audio, as 16-bit samples counted from the first one
// heard: what a recording of a call reaches back into once the call has closed.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

class RecentAudio {
 public:
  explicit RecentAudio(size_t capacity) : ring_(capacity) {}
  // Samples in -1..1, in order after the ones before.
  void Push(const float* samples, size_t count);
  // The first sample still held, and the one after the last heard.
  uint64_t Begin() const { return end_ > ring_.size() ? end_ - ring_.size() : 0; }
  uint64_t End() const { return end_; }
  // Appends the samples from `from` up to `to` (within Begin..End) to `out`.
  void CopyOut(uint64_t from, uint64_t to, std::vector<int16_t>& out) const;

  static int16_t ToPcm16(float sample);

 private:
  std::vector<int16_t> ring_;
  uint64_t end_ = 0;
};

}  // namespace pc
