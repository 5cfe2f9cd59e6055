#pragma once
// A modem front end: the receiver's audio in, the clocks of DSR's edges out. Each kind is
// known by a name (--converter NAME); a new kind is one entry in the table of
// front_ends.cpp.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/tone_set.h"

namespace pc {

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Any chunking gives the same edges.
  virtual void Push(const float* samples, size_t count) = 0;
  // Flushes what is held back at the end of the audio; later pushes are ignored.
  virtual void Finish() = 0;
  // The next edge, in timer clocks from sample 0, in ascending order; false while none
  // is known yet.
  virtual bool PopEdge(uint64_t& clock) = 0;
  // An edge is out of PopEdge at the latest once the input sample this many samples after
  // it is pushed.
  virtual double EdgeLatencySamples() const = 0;
};

struct FrontEndKind {
  const char* name;
  std::unique_ptr<FrontEnd> (*make)(uint32_t sampleRate);
  // Listening for another tone set than the station's, the program still handed the
  // station's periods; nullptr for a kind that hears only the station's set.
  std::unique_ptr<FrontEnd> (*makeForTones)(uint32_t sampleRate, const ToneSet& tones) = nullptr;
};

// The front end used when none is named.
extern const char* const DefaultFrontEnd;
// The kind of that name, or nullptr.
const FrontEndKind* FindFrontEnd(const std::string& name);
// Every name, in the table's order.
std::vector<std::string> FrontEndNames();

// The tone sets a front end can listen for (--tones NAME), by name; nullptr for none.
const ToneSet* FindToneSet(const std::string& name);
// Every name, the station's own set first.
std::vector<std::string> ToneSetNames();

}  // namespace pc
