#pragma once
// A siren's tones as the station heard them after a call: told once they have lasted long
// enough to answer, and again when they end, with their length.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pc {

struct HeardSiren {
  uint64_t clock = 0;               // virtual time of the answer or the end, in timer clocks
  std::string isoTime;              // virtual date and time, e.g. "2024-03-04T09:07:05.123"
  bool ended = false;               // false at the answer, true once the tones have ended
  std::optional<std::string> call;  // the call they followed; none without one before them
  std::string name;                 // the table's name for the tones, UTF-8
  std::vector<int> tones;           // in Hz, the lower first: two, or one for a single tone
  std::optional<double> seconds;    // how long the tones lasted, once they have ended
};

}  // namespace pc
