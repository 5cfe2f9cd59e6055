#pragma once
// The trace file: one line per event, "<virtual ms> <event> <details>".
#include <cstdint>
#include <cstdio>
#include <string>

namespace pc {

class Trace {
 public:
  bool Open(const std::string& path, std::string& error);
  bool active() const { return file_ != nullptr; }
  void Line(uint64_t clock, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Close();
  ~Trace() { Close(); }

 private:
  FILE* file_ = nullptr;
};

}  // namespace pc
