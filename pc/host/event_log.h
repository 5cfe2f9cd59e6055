#pragma once
// The events file: one JSON object a line, for other programs that follow the station
// (appended to a file, or read live through a FIFO). Each line goes out in one write, so
// a reader never sees part of one.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "pc/host/handled_call.h"
#include "pc/machine/output_changes.h"
#include "pc/machine/output_file.h"

namespace pc {

class EventLog final : public OutputChanges {
 public:
  // `isoTime` gives the virtual date and time of a clock as the lines show it.
  explicit EventLog(std::function<std::string(uint64_t clock)> isoTime) : isoTime_(std::move(isoTime)) {}
  bool Open(const std::string& path, std::string& error);
  bool isOpen() const { return file_.isOpen(); }
  void Close() { file_.Close(); }

  // A call handled or held back, with the time the call gives.
  void Call(const HandledCall& call);
  void RtsChanged(uint64_t clock, bool on) override;
  void SpeakerChanged(uint64_t clock, bool on, double frequencyHz) override;
  // Told only when the byte on the data lines changes.
  void LptWritten(uint64_t clock, uint8_t value) override;

  // Told once, with a one-line message, when a write or the close of the file fails.
  std::function<void(const std::string& message)> onFailure;
  // The host's count of breaks, which a write that waits for a slow reader watches.
  const std::atomic<int>* breaks = nullptr;

 private:
  // `fields` after the event's name and time: empty, or beginning with a comma.
  void Event(const char* name, const std::string& time, const std::string& fields);

  std::function<std::string(uint64_t)> isoTime_;
  OutputFile file_{"events file"};
  uint8_t lptLines_ = 0;  // the data lines as the last event told them; 0 at power-on
};

}  // namespace pc
