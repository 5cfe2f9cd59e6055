#include "pc/host/trace.h"

#include <cstdarg>
#include <cstdio>

#include "platform/pit.h"

namespace pc {
namespace {
// Written in blocks of this size, as a stdio stream would, so a reader sees no line until
// a block is full or the trace is closed. A renamed or deleted trace is noticed before
// each block, which keeps that look (one stat) to one per some hundred lines.
constexpr size_t BlockBytes = 4096;
}  // namespace

bool Trace::Open(const std::string& path, std::string& error) {
  file_.onFailure = [this](const std::string& message) {
    if (onFailure) onFailure(message);
  };
  file_.breaks = breaks;
  return file_.Open(path, OutputFile::Opening::Truncate, error);
}

void Trace::Flush() {
  file_.Write(pending_);
  pending_.clear();
}

void Trace::Line(uint64_t clock, const char* format, ...) {
  if (!file_.isOpen()) return;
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
  if (!file_.isOpen()) return;
  Flush();
  file_.Close();
}

}  // namespace pc
