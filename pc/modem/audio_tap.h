#pragma once
// What listens beside the front end: every sample the modem hears, as it reads it ahead of
// the virtual time, and every DSR edge at its time.
#include <cstddef>
#include <cstdint>

namespace pc {

class AudioTap {
 public:
  // The next samples heard, in -1..1, in order from the first.
  virtual void Heard(const float* samples, size_t count) = 0;
  // A DSR edge at `clock`, timer clocks from the first sample.
  virtual void Edge(uint64_t clock) = 0;

 protected:
  ~AudioTap() = default;
};

}  // namespace pc
