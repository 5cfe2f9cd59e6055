#include "pc/modem/edge_queue.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pc {

void EdgeQueue::FillGaps(double longest, double tolerance, const uint64_t* before) {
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

}  // namespace pc
