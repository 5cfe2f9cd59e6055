#pragma once
// The events file: appended to (created if missing), or read live through a FIFO. Each
// line goes out in one write, so a reader never sees part of one; a file renamed or deleted
// is noticed before each line and created again by its name.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "pc/events/event_transport.h"
#include "pc/host/failure_report.h"
#include "pc/host/output_file.h"

namespace pc {

class EventFile final : public EventTransport {
 public:
  bool Open(const std::string& path, std::string& error);
  bool isOpen() const { return file_.isOpen(); }
  void Close() { file_.Close(); }
  void Send(std::string_view line) override;

  // Told once, with a one-line message, when a write or the close of the file fails.
  FailureReport onFailure;
  // The host's count of breaks, which a write that waits for a slow reader watches.
  const std::atomic<int>* breaks = nullptr;

 private:
  OutputFile file_{"events file"};
};

}  // namespace pc
