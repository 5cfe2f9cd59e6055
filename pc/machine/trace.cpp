#include "pc/machine/trace.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "platform/pit.h"

namespace pc {

bool Trace::Open(const std::string& path, std::string& error) {
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    error = "cannot write the trace file " + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  return true;
}

void Trace::CheckWritten(bool ok) {
  if (ok || failed_) return;
  failed_ = true;
  if (onFailure) onFailure("writing the trace file " + path_ + " failed: " + std::strerror(errno));
}

void Trace::Line(uint64_t clock, const char* format, ...) {
  if (!file_) return;
  // Milliseconds to three places, from whole timer clocks, without floating drift.
  uint64_t micros = (clock * 1000000 + Pit::ClockHz / 2) / Pit::ClockHz;
  std::fprintf(file_, "%llu.%03llu ", static_cast<unsigned long long>(micros / 1000),
               static_cast<unsigned long long>(micros % 1000));
  va_list args;
  va_start(args, format);
  std::vfprintf(file_, format, args);
  va_end(args);
  std::fputc('\n', file_);
  CheckWritten(!std::ferror(file_));
}

void Trace::Close() {
  if (!file_) return;
  CheckWritten(std::fclose(file_) == 0);
  file_ = nullptr;
}

}  // namespace pc
