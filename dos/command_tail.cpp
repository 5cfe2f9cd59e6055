// The command line: the PSP's command tail, split at every run of characters 00h to 20h.
#include "dos/runtime_symbols.h"
#include "platform/platform.h"

namespace {
constexpr uint8_t LastSeparator = 0x20;
constexpr uint8_t TailCapacity = 127;

uint8_t TailLength() {
  uint8_t length = PspCommandTail[0];
  return length > TailCapacity ? TailCapacity : length;
}

// Finds word n (from 1); false when there are fewer words.
bool FindWord(uint8_t n, uint8_t& start, uint8_t& length) {
  const uint8_t* tail = PspCommandTail + 1;
  uint8_t end = TailLength();
  uint8_t i = 0;
  for (uint8_t word = 1;; ++word) {
    while (i < end && tail[i] <= LastSeparator) ++i;
    if (i == end) return false;
    start = i;
    while (i < end && tail[i] > LastSeparator) ++i;
    length = static_cast<uint8_t>(i - start);
    if (word == n) return true;
  }
}
}  // namespace

uint8_t ArgumentCount() {
  uint8_t count = 0;
  uint8_t start;
  uint8_t length;
  while (FindWord(static_cast<uint8_t>(count + 1), start, length)) ++count;
  return count;
}

uint8_t GetArgument(uint8_t n, uint8_t* chars) {
  uint8_t start;
  uint8_t length;
  if (n == 0 || !FindWord(n, start, length)) return 0;
  for (uint8_t i = 0; i < length; ++i) chars[i] = PspCommandTail[1 + start + i];
  return length;
}
