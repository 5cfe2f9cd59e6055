// The four functions the compiler may call for copies and fills of its own.
#include <cstddef>
#include <cstdint>

// Without this GCC may recognise the loops below as copies or fills and replace them with calls to
// the very functions they implement, which would recurse endlessly.
#define NO_PATTERN_CALLS __attribute__((optimize("no-tree-loop-distribute-patterns")))

extern "C" {
NO_PATTERN_CALLS void* memcpy(void* to, const void* from, size_t n) {
  auto* d = static_cast<uint8_t*>(to);
  auto* s = static_cast<const uint8_t*>(from);
  while (n--) *d++ = *s++;
  return to;
}

NO_PATTERN_CALLS void* memmove(void* to, const void* from, size_t n) {
  auto* d = static_cast<uint8_t*>(to);
  auto* s = static_cast<const uint8_t*>(from);
  // Copying upwards is right when the target lies below; otherwise the last byte goes first, so
  // overlapping source bytes are read before being overwritten.
  if (d < s) {
    while (n--) *d++ = *s++;
  } else {
    while (n--) d[n] = s[n];
  }
  return to;
}

NO_PATTERN_CALLS void* memset(void* to, int value, size_t n) {
  auto* d = static_cast<uint8_t*>(to);
  while (n--) *d++ = static_cast<uint8_t>(value);
  return to;
}

NO_PATTERN_CALLS int memcmp(const void* a, const void* b, size_t n) {
  auto* p = static_cast<const uint8_t*>(a);
  auto* q = static_cast<const uint8_t*>(b);
  for (; n != 0; --n, ++p, ++q)
    if (*p != *q) return *p < *q ? -1 : 1;
  return 0;
}
}
