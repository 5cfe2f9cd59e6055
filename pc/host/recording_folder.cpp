/*
 * Names new recordings and deletes old ones in one folder, remembering nothing but its path and
 * limits. Open must succeed first: it checks or makes the folder, stores both and prunes once.
 * NewPath then builds names from time and call, and Prune reads the folder afresh and deletes
 * regular files with such names, oldest first, while they break a limit.
 */
#include "pc/host/recording_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace pc {
namespace {
constexpr const char* Extension = ".wav";
constexpr size_t ExtensionLength = 4;
// "2024-03-04T09-07-01": the date and time to the second, colons made dashes.
constexpr size_t StampLength = 19;
constexpr char CallMark = '_';
constexpr char CountMark = '-';
constexpr time_t SecondsPerDay = 86400;
constexpr mode_t FolderMode = 0777;  // less the umask

bool StampCharFits(size_t at, char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (at == 4 || at == 7 || at == 13 || at == 16) return c == '-';
  if (at == 10) return c == 'T';
  return std::isdigit(u) != 0;
}

// A call's characters as a file name holds them: digits and letters, anything else '_'.
std::string NameOfCall(const std::string& call) {
  // Call 12/3 becomes 12_3, so no slash reaches the path; an empty call still gives the one
  // character that IsRecordingName requires.
  std::string name;
  for (char c : call) name += std::isalnum(static_cast<unsigned char>(c)) ? c : CallMark;
  return name.empty() ? std::string(1, CallMark) : name;
}

struct Recording {
  std::string path;
  time_t modified;
  uint64_t bytes;
};
}  // namespace

bool RecordingFolder::IsRecordingName(const std::string& name) {
  // The shortest name has 19 + 2 + 4 = 25 characters: stamp, mark, one character of the call,
  // extension. The size check keeps the indexing below in range.
  if (name.size() < StampLength + 2 + ExtensionLength || name.compare(name.size() - ExtensionLength, ExtensionLength, Extension) != 0)
    return false;
  for (size_t at = 0; at < StampLength; ++at)
    if (!StampCharFits(at, name[at])) return false;
  if (name[StampLength] != CallMark) return false;
  for (size_t at = StampLength + 1; at < name.size() - ExtensionLength; ++at) {
    const char c = name[at];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != CallMark && c != CountMark) return false;
  }
  return true;
}

bool RecordingFolder::Open(const std::string& path, RecordingRetention retention, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT || ::mkdir(path.c_str(), FolderMode) != 0 || ::stat(path.c_str(), &st) != 0) {
      error = path + ": cannot make the folder for the recordings (" + std::strerror(errno) + ")";
      return false;
    }
  }
  if (!S_ISDIR(st.st_mode)) {
    error = path + ": is no folder for the recordings";
    return false;
  }
  if (::access(path.c_str(), W_OK | X_OK) != 0) {
    error = path + ": the folder for the recordings cannot be written (" + std::strerror(errno) + ")";
    return false;
  }
  // Stored only after all the checks, so a failed Open leaves the earlier folder and limits in
  // force.
  path_ = path;
  retention_ = retention;
  Prune({});
  return true;
}

std::string RecordingFolder::NewPath(const std::string& isoTime, const std::string& call) const {
  std::string stamp = isoTime.substr(0, StampLength);
  std::replace(stamp.begin(), stamp.end(), ':', '-');
  const std::string base = path_ + (path_.empty() || path_.back() == '/' ? "" : "/") + stamp + CallMark + NameOfCall(call);
  std::string path = base + Extension;
  struct stat st {};
  // The second recording of call 12345 in one second ends in _12345-2.wav. Nothing is created
  // here, so a file must exist before the next call can avoid its name.
  for (int count = 2; ::lstat(path.c_str(), &st) == 0; ++count) path = base + CountMark + std::to_string(count) + Extension;
  return path;
}

void RecordingFolder::Prune(const std::set<std::string>& inUse) const {
  // Before the first successful Open both limits are 0, so this return also keeps back() below
  // from an empty path_.
  if (retention_.keepDays == 0 && retention_.maxBytes == 0) return;
  std::vector<Recording> recordings;
  const std::string folder = path_ + (path_.back() == '/' ? "" : "/");
  if (DIR* dir = ::opendir(path_.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string path = folder + entry->d_name;
      struct stat st {};
      if (!IsRecordingName(entry->d_name) || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      recordings.push_back({path, st.st_mtime, static_cast<uint64_t>(st.st_size)});
    }
    ::closedir(dir);
  }
  // Oldest first; of two of the same second, the name tells the order.
  std::sort(recordings.begin(), recordings.end(), [](const Recording& a, const Recording& b) {
    return a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
  });
  uint64_t total = 0;
  for (const Recording& r : recordings) total += r.bytes;
  const time_t oldestKept = std::time(nullptr) - static_cast<time_t>(retention_.keepDays) * SecondsPerDay;
  for (const Recording& r : recordings) {
    const bool tooOld = retention_.keepDays != 0 && r.modified < oldestKept;
    const bool overSize = retention_.maxBytes != 0 && total > retention_.maxBytes;
    if (!tooOld && !overSize) continue;
    // A file in use or not deletable still counts in total, so newer ones may go instead. With
    // maxBytes 100 and files of 60, 50 and 30 bytes, deleting the oldest brings 140 to 80 and the
    // rest stay.
    if (inUse.count(r.path) || ::unlink(r.path.c_str()) != 0) continue;
    total -= r.bytes;
  }
}

}  // namespace pc
