#pragma once
// The clocks of DSR's edges as a front end's stage makes them, taken out in the order made.
#include <cstdint>
#include <deque>

namespace pc {

class EdgeQueue {
 public:
  void Push(uint64_t clock) { clocks_.push_back(clock); }
  // Appends every edge of `other`, which is left empty.
  void TakeAll(EdgeQueue& other) {
    clocks_.insert(clocks_.end(), other.clocks_.begin(), other.clocks_.end());
    other.clocks_.clear();
  }
  // The oldest edge; false while there is none.
  bool Pop(uint64_t& clock) {
    if (clocks_.empty()) return false;
    clock = clocks_.front();
    clocks_.pop_front();
    return true;
  }
  bool Empty() const { return clocks_.empty(); }
  // The newest edge; false, and `clock` left as it was, while there is none.
  bool Newest(uint64_t& clock) const {
    if (clocks_.empty()) return false;
    clock = clocks_.back();
    return true;
  }
  void Clear() { clocks_.clear(); }

 private:
  std::deque<uint64_t> clocks_;
};

}  // namespace pc
