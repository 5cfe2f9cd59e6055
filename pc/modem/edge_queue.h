#pragma once
// The clocks of DSR's edges as a front end's stage makes them, taken out in the order made.
#include <cstddef>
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
  void FillGaps(double longest, double tolerance, const uint64_t* before = nullptr);
  // Each run of edges (intervals no longer than `longest`) becomes an even wave from its
  // first edge in `cycle` clocks (none: 0): every two intervals make the cycle exactly, so
  // the program measures one period throughout. A run whose wave would reach the next
  // run's first edge keeps its own.
  void EvenOut(double longest, uint64_t cycle);
  // Of the intervals no longer than `longest`, the mean of those from `fromShare` of them
  // up to `toShare` (in order of time); 0 where there is none.
  double MeanInterval(double longest, double fromShare, double toShare) const;

 private:
  // Of the intervals no longer than `longest`, the median; 0 where there is none.
  double MedianInterval(double longest) const;
  size_t IntervalsUpTo(double longest) const;

  std::deque<uint64_t> clocks_;
};

}  // namespace pc
