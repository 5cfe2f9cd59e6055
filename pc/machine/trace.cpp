#include "pc/machine/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/pit.h"

namespace pc {
namespace {
// Written in blocks of this size, as a stdio stream would, so a reader sees no line until
// a block is full or the trace is closed.
constexpr size_t BlockBytes = 4096;
// A break while a write waits for a slow reader is taken once the write is done; the
// second one while it still waits gives the trace up.
constexpr int BreaksBeforeGivingUp = 2;
}  // namespace

bool Trace::Open(const std::string& path, std::string& error) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error = "cannot write the trace file " + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  return true;
}

void Trace::Failed() {
  if (failed_) return;
  failed_ = true;
  if (onFailure) onFailure("writing the trace file " + path_ + " failed: " + std::strerror(errno));
}

void Trace::Flush() {
  const int breaksBefore = breaks ? breaks->load() : 0;
  size_t written = 0;
  while (written < pending_.size() && !failed_) {
    ssize_t n = ::write(fd_, pending_.data() + written, pending_.size() - written);
    if (n >= 0) written += static_cast<size_t>(n);
    else if (errno != EINTR) Failed();
    if (!failed_ && written < pending_.size() && breaks && breaks->load() - breaksBefore >= BreaksBeforeGivingUp) {
      errno = EINTR;
      Failed();
    }
  }
  pending_.clear();
}

void Trace::Line(uint64_t clock, const char* format, ...) {
  if (fd_ < 0) return;
  // Milliseconds to three places, from whole timer clocks, without floating drift.
  uint64_t micros = (clock * 1000000 + Pit::ClockHz / 2) / Pit::ClockHz;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%llu.%03llu ", static_cast<unsigned long long>(micros / 1000),
                static_cast<unsigned long long>(micros % 1000));
  pending_ += stamp;
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length > 0) {
    size_t at = pending_.size();
    pending_.resize(at + static_cast<size_t>(length) + 1);
    std::vsnprintf(&pending_[at], static_cast<size_t>(length) + 1, format, args);
    pending_.back() = '\n';
  } else {
    pending_ += '\n';
  }
  va_end(args);
  if (pending_.size() >= BlockBytes) Flush();
}

void Trace::Close() {
  if (fd_ < 0) return;
  Flush();
  if (::close(fd_) != 0) Failed();
  fd_ = -1;
}

}  // namespace pc
