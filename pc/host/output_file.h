#pragma once
// A file that the machine writes its records to (the trace, the events): a regular file,
// a device or a FIFO, whose open waits for a reader as a FIFO's does. Each Write goes out
// whole before it returns; a failure is told once and ends the writing.
//
// A regular file is held to whole lines and follows its name: a write that fails part-way
// is cut back to the end of its last whole line, and before each write a file whose name
// has gone or now names another file (log rotation) is opened again by that name, for
// appending. A device or FIFO is neither cut back nor opened again.
#include <sys/types.h>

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
  void Adopt(int fd);
  void FollowName();
  void CutBackToWholeLines(std::string_view written);
  std::string OpenError() const;

  std::string what_;
  int fd_ = -1;
  std::string path_;
  bool failed_ = false;
  bool regular_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace pc
