#include "pc/host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/host/breaks.h"

namespace pc {
namespace {
// A break while a write waits for a slow reader is taken once the write is done; the
// second one while it still waits gives the file up.
constexpr int BreaksBeforeGivingUp = 2;
constexpr mode_t CreatedMode = 0666;
}  // namespace

std::string OutputFile::OpenError() const {
  return "cannot write the " + what_ + " " + path_ + ": " + std::strerror(errno);
}

bool OutputFile::Open(const std::string& path, Opening opening, std::string& error) {
  const int how = opening == Opening::Append ? O_APPEND : O_TRUNC;
  path_ = path;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | how | O_CLOEXEC, CreatedMode);
  if (fd < 0) {
    error = OpenError();
    return false;
  }
  Adopt(fd);
  failed_ = false;
  return true;
}

void OutputFile::Adopt(int fd) {
  fd_ = fd;
  struct stat opened{};
  regular_ = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  device_ = opened.st_dev;
  inode_ = opened.st_ino;
}

void OutputFile::Failed() {
  if (failed_) return;
  failed_ = true;
  if (onFailure) onFailure("writing the " + what_ + " " + path_ + " failed: " + std::strerror(errno));
}

// Renamed or deleted under the station (logrotate's create mode, or by hand): the lines
// from here on go to the file that the name gives now, created if it is gone. Only a
// regular file is taken up again, so a FIFO put there does not hold the station up.
void OutputFile::FollowName() {
  struct stat named;
  if (::stat(path_.c_str(), &named) == 0) {
    if ((named.st_dev == device_ && named.st_ino == inode_) || !S_ISREG(named.st_mode)) return;
  } else if (errno != ENOENT) {
    return;
  }
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, CreatedMode);
  if (fd < 0) {
    failed_ = true;
    if (onFailure) onFailure(OpenError());
    return;
  }
  struct stat opened;
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return;
  }
  ::fcntl(fd, F_SETFL, O_APPEND);
  const bool closed = ::close(fd_) == 0;
  Adopt(fd);
  if (!closed) Failed();
}

// The write that failed began where the file's offset now stands less what it wrote (with
// O_APPEND too, the offset is the end of this write).
void OutputFile::CutBackToWholeLines(std::string_view written) {
  const off_t end = ::lseek(fd_, 0, SEEK_CUR);
  const size_t lastLineEnd = written.rfind('\n');
  const size_t kept = lastLineEnd == std::string_view::npos ? 0 : lastLineEnd + 1;
  if (end < 0 || kept == written.size()) return;
  // A file that refuses the cut keeps its torn line; the failed write is told either way.
  if (::ftruncate(fd_, end - static_cast<off_t>(written.size() - kept)) != 0) return;
}

void OutputFile::Write(std::string_view bytes) {
  if (fd_ < 0 || failed_) return;
  if (regular_) FollowName();
  const int breaksBefore = breaks ? breaks->load() : 0;
  size_t written = 0;
  while (written < bytes.size() && !failed_) {
    ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (n >= 0) {
      written += static_cast<size_t>(n);
    } else if (errno != EINTR) {
      const int cause = errno;
      if (regular_) CutBackToWholeLines(bytes.substr(0, written));
      errno = cause;
      Failed();
    }
    const bool givenUp = (breaks && breaks->load() - breaksBefore >= BreaksBeforeGivingUp) || StopForced.load();
    if (!failed_ && written < bytes.size() && givenUp) {
      errno = EINTR;
      Failed();
    }
  }
}

void OutputFile::Close() {
  if (fd_ < 0) return;
  if (::close(fd_) != 0) Failed();
  fd_ = -1;
}

}  // namespace pc
