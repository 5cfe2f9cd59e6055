#pragma once
// The trace file: one line per event, "<virtual ms> <event> <details>".
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace pc {

class Trace {
 public:
  bool Open(const std::string& path, std::string& error);
  bool active() const { return file_ != nullptr; }
  void Line(uint64_t clock, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Close();
  ~Trace() { Close(); }
  // Told once, with a one-line message, when a write or the close of the file fails.
  std::function<void(const std::string& message)> onFailure;

 private:
  void CheckWritten(bool ok);

  FILE* file_ = nullptr;
  std::string path_;
  bool failed_ = false;
};

}  // namespace pc
