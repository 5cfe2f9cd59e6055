#pragma once
// A file that the machine writes its records to (the trace, the events): a regular file,
// a device or a FIFO, whose open waits for a reader as a FIFO's does. Each Write goes out
// whole before it returns; a failure is told once and ends the writing.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "pc/host/failure_report.h"

namespace pc {

class OutputFile {
 public:
  enum class Opening { Truncate, Append };
  // `what` names the file in messages, e.g. "trace file".
  explicit OutputFile(std::string what) : what_(std::move(what)) {}
  ~OutputFile() { Close(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Open(const std::string& path, Opening opening, std::string& error);
  bool isOpen() const { return fd_ >= 0; }
  void Write(std::string_view bytes);
  void Close();
  // Told once, with a one-line message, when a write or the close of the file fails.
  FailureReport onFailure;
  // The host's count of breaks, which a write that waits for a slow reader watches.
  const std::atomic<int>* breaks = nullptr;

 private:
  void Failed();

  std::string what_;
  int fd_ = -1;
  std::string path_;
  bool failed_ = false;
};

}  // namespace pc
