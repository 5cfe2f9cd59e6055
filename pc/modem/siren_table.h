#pragma once
// The tones that follow a five-tone call to set off a siren, and what each means: a double
// tone (two of 675, 825, 1010, 1240, 1860, 2280 Hz at once) or the single 2600 Hz wake
// tone. The meanings differ between regions, so the table is the user's (--sirens FILE);
// the common one is built in.
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// The tones a siren pattern may use, in Hz.
constexpr int SirenToneHz[] = {675, 825, 1010, 1240, 1860, 2280, 2600};
constexpr int SirenToneCount = sizeof SirenToneHz / sizeof SirenToneHz[0];
constexpr int WakeToneHz = 2600;

// How far off its nominal frequency a tone is still taken: 675 and 825 Hz within 6 Hz,
// 1240 Hz within 10 Hz as the guideline's evaluator takes them, the others within the
// same share of their frequency as 1240 Hz.
double SirenToleranceHz(int hz);

struct SirenPattern {
  int lowHz = 0;
  int highHz = 0;      // 0 for a single tone
  std::string name;    // UTF-8
  bool Single() const { return highHz == 0; }
  // "675+1240", or "2600" for a single tone.
  std::string TonesText() const;
};
using SirenTable = std::vector<SirenPattern>;

// The meanings in common use, and the wake tone.
SirenTable BuiltInSirenTable();

// A table's text: one pattern a line, `675+1240 Feueralarm` (the tones in any order,
// then the name) or `2600 Weckton`; '#' begins a comment to the end of the line, blank
// lines are skipped. False with `error` naming the first bad line by its number.
bool ParseSirenTable(const std::string& text, SirenTable& table, std::string& error);

}  // namespace pc
