#pragma once
// The trace file: one line per event, "<virtual ms> <event> <details>".
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "pc/host/failure_report.h"
#include "pc/host/output_file.h"

namespace pc {

class Trace {
 public:
  bool Open(const std::string& path, std::string& error);
  void Line(uint64_t clock, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Close();
  ~Trace() { Close(); }
  // Told once, with a one-line message, when a write or the close of the file fails.
  FailureReport onFailure;
  // The host's count of breaks, which a write that waits for a slow reader watches.
  const std::atomic<int>* breaks = nullptr;

 private:
  void Flush();

  OutputFile file_{"trace file"};
  std::string pending_;
};

}  // namespace pc
