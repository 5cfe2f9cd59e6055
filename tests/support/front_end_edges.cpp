/*
 * Feeds a recording to a front end piece by piece and empties its edge queue after each push, then
 * once more after Finish.
 */
#include "tests/support/front_end_edges.h"

#include <algorithm>

namespace testing_support {

namespace {
void TakeEdges(pc::FrontEnd& frontEnd, std::vector<uint64_t>& edges) {
  uint64_t clock;
  while (frontEnd.PopEdge(clock)) edges.push_back(clock);
}
}  // namespace

std::vector<uint64_t> AllEdges(pc::FrontEnd& frontEnd, const std::vector<float>& samples, size_t chunk) {
  std::vector<uint64_t> edges;
  // An empty recording leaves the chunk at 0, but then the loop never runs.
  if (chunk == 0) chunk = samples.size();
  for (size_t i = 0; i < samples.size(); i += chunk) {
    // The last piece may be shorter: 10 samples by 4 go as 4, 4 and 2.
    frontEnd.Push(samples.data() + i, std::min(chunk, samples.size() - i));
    TakeEdges(frontEnd, edges);
  }
  frontEnd.Finish();
  TakeEdges(frontEnd, edges);
  return edges;
}

}  // namespace testing_support
