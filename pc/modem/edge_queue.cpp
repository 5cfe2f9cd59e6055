#include "pc/modem/edge_queue.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pc {

double EdgeQueue::MedianInterval(double longest) const {
  std::vector<double> halves;
  for (size_t i = 1; i < clocks_.size(); ++i) {
    const double interval = static_cast<double>(clocks_[i] - clocks_[i - 1]);
    if (interval <= longest) halves.push_back(interval);
  }
  if (halves.empty()) return 0;
  std::nth_element(halves.begin(), halves.begin() + halves.size() / 2, halves.end());
  return halves[halves.size() / 2];
}

size_t EdgeQueue::IntervalsUpTo(double longest) const {
  size_t n = 0;
  for (size_t i = 1; i < clocks_.size(); ++i) n += static_cast<double>(clocks_[i] - clocks_[i - 1]) <= longest;
  return n;
}

void EdgeQueue::FillGaps(double longest, double tolerance, const uint64_t* before) {
  const double half = MedianInterval(longest);
  if (half <= 0) return;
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

double EdgeQueue::MeanInterval(double longest, double fromShare, double toShare) const {
  const double all = static_cast<double>(IntervalsUpTo(longest));
  const size_t from = static_cast<size_t>(all * fromShare), to = static_cast<size_t>(all * toShare + 0.5);
  uint64_t span = 0;
  size_t seen = 0, n = 0;
  for (size_t i = 1; i < clocks_.size(); ++i) {
    const uint64_t interval = clocks_[i] - clocks_[i - 1];
    if (static_cast<double>(interval) > longest) continue;
    const size_t k = seen++;
    if (k < from || k >= to) continue;
    span += interval;
    ++n;
  }
  return n == 0 ? 0 : static_cast<double>(span) / static_cast<double>(n);
}

void EdgeQueue::EvenOut(double longest, uint64_t cycle) {
  if (cycle == 0) return;
  for (size_t first = 0; first < clocks_.size();) {
    size_t end = first + 1;
    while (end < clocks_.size() && static_cast<double>(clocks_[end] - clocks_[end - 1]) <= longest) ++end;
    const uint64_t last = clocks_[first] + ((end - 1 - first) * cycle + 1) / 2;
    if (end == clocks_.size() || last < clocks_[end])
      for (size_t i = first; i < end; ++i) clocks_[i] = clocks_[first] + ((i - first) * cycle + 1) / 2;
    first = end;
  }
}

}  // namespace pc
