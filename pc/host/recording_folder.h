#pragma once
// The folder that holds the recordings of calls: their names (the call's date and time
// and its characters, e.g. 2024-03-04T09-07-01_12345.wav) and the retention limits that
// keep it from filling the disk. Only files named so are ever deleted.
#include <cstdint>
#include <set>
#include <string>

namespace pc {

struct RecordingRetention {
  uint32_t keepDays = 0;  // recordings older than this many days go; 0 keeps them all
  uint64_t maxBytes = 0;  // the oldest go until the folder's recordings take at most this; 0 no limit
};

class RecordingFolder {
 public:
  // Makes the folder when missing; false with `error` set when it is no folder that can be
  // written, or cannot be made.
  bool Open(const std::string& path, RecordingRetention retention, std::string& error);
  // A path for a new recording of `call` noted at `isoTime` ("2024-03-04T09:07:01.051"),
  // that no file has yet.
  std::string NewPath(const std::string& isoTime, const std::string& call) const;
  // Deletes what the limits no longer keep, but none of `inUse`.
  void Prune(const std::set<std::string>& inUse) const;

  // Whether a file's name is one that NewPath gives.
  static bool IsRecordingName(const std::string& name);

 private:
  std::string path_;
  RecordingRetention retention_;
};

}  // namespace pc
