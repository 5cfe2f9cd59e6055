#include "pc/host/held_console.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace pc {
namespace {
uint8_t heldBytes[HeldConsoleCapacity];
// Stored after the bytes it counts, so a signal handler never writes a byte not yet held.
std::atomic<size_t> heldLength{0};
// The null device takes every write and fails none: holding its bytes changes nothing
// but the count of system calls (one a spinner turn otherwise).
bool IsNullDevice(const struct stat& st) {
  struct stat null {};
  return stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && st.st_rdev == null.st_rdev;
}
}  // namespace

bool StandardOutputHoldsBytes() {
  if (isatty(STDOUT_FILENO)) return false;
  int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return false;
  struct stat st {};
  if (fstat(STDOUT_FILENO, &st) != 0) return false;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return true;
  if (S_ISCHR(st.st_mode)) return IsNullDevice(st);
  if (!S_ISREG(st.st_mode)) return false;
  rlimit limit{};
  return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
}

size_t HeldConsoleLength() { return heldLength.load(std::memory_order_relaxed); }
const uint8_t* HeldConsoleBytes() { return heldBytes; }

void HoldConsoleBytes(const uint8_t* bytes, size_t count) {
  size_t length = heldLength.load(std::memory_order_relaxed);
  std::memcpy(heldBytes + length, bytes, count);
  heldLength.store(length + count, std::memory_order_release);
}

void DropHeldConsoleBytes(size_t count) {
  size_t length = heldLength.load(std::memory_order_relaxed);
  size_t rest = count < length ? length - count : 0;
  // Zero goes in before the bytes move, so a handler that runs during the memmove writes nothing
  // instead of a half-shifted block. Dropping 4 of 10 bytes passes through the lengths 10, 0 and
  // 6.
  heldLength.store(0, std::memory_order_release);
  if (rest == 0) return;
  std::memmove(heldBytes, heldBytes + count, rest);
  heldLength.store(rest, std::memory_order_release);
}

void WriteOutHeldConsoleOnce() {
  // The writes below can change errno, which the interrupted code may still be about to read.
  const int interruptedErrno = errno;
  size_t length = heldLength.load(std::memory_order_acquire);
  size_t written = 0;
  while (written < length) {
    ssize_t n = write(STDOUT_FILENO, heldBytes + written, length - written);
    // An error or a zero return ends the attempt; the unwritten rest is then forgotten.
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  heldLength.store(0, std::memory_order_release);
  errno = interruptedErrno;
}

}  // namespace pc
