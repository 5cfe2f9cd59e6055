#pragma once
// The clocks of DSR's edges as a front end's stage makes them, taken out in the order made.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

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
  size_t Size() const { return clocks_.size(); }
  // The oldest edge, left in the queue; false, and `clock` left as it was, while there is none.
  bool Oldest(uint64_t& clock) const {
    if (clocks_.empty()) return false;
    clock = clocks_.front();
    return true;
  }
  // The newest edge; false, and `clock` left as it was, while there is none.
  bool Newest(uint64_t& clock) const {
    if (clocks_.empty()) return false;
    clock = clocks_.back();
    return true;
  }
  void Clear() { clocks_.clear(); }
  // Where DSR stops between two edges for more than `longest` clocks, edges fill the gap
  // evenly, as many as make its intervals nearest the queue's own half cycle (the median
  // of its intervals no longer than `longest`), when those lie within `tolerance` of it.
  // `before`, when given, is an edge passed on before the first.
  void FillGaps(double longest, double tolerance, const uint64_t* before = nullptr) {
    std::vector<double> halves;
    for (size_t i = 1; i < clocks_.size(); ++i) {
      const double interval = static_cast<double>(clocks_[i] - clocks_[i - 1]);
      if (interval <= longest) halves.push_back(interval);
    }
    if (halves.empty()) return;
    std::nth_element(halves.begin(), halves.begin() + halves.size() / 2, halves.end());
    const double half = halves[halves.size() / 2];
    std::deque<uint64_t> filled;
    bool any = before != nullptr;
    double last = any ? static_cast<double>(*before) : 0;
    for (uint64_t clock : clocks_) {
      const double gap = static_cast<double>(clock) - last;
      const double count = std::round(gap / half);
      if (any && gap > longest && std::fabs(gap / count - half) <= tolerance)
        for (double k = 1; k < count; ++k) filled.push_back(static_cast<uint64_t>(last + gap * k / count + 0.5));
      filled.push_back(clock);
      last = static_cast<double>(clock);
      any = true;
    }
    clocks_.swap(filled);
  }

 private:
  std::deque<uint64_t> clocks_;
};

}  // namespace pc
