#include "pc/host/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/host/breaks.h"

namespace pc {
namespace {
// A break while a write waits for a slow reader is taken once the write is done; the
// second one while it still waits gives the file up.
constexpr int BreaksBeforeGivingUp = 2;
}  // namespace

bool OutputFile::Open(const std::string& path, Opening opening, std::string& error) {
  const int how = opening == Opening::Append ? O_APPEND : O_TRUNC;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | how | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error = "cannot write the " + what_ + " " + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  failed_ = false;
  return true;
}

void OutputFile::Failed() {
  if (failed_) return;
  failed_ = true;
  if (onFailure) onFailure("writing the " + what_ + " " + path_ + " failed: " + std::strerror(errno));
}

void OutputFile::Write(std::string_view bytes) {
  if (fd_ < 0) return;
  const int breaksBefore = breaks ? breaks->load() : 0;
  size_t written = 0;
  while (written < bytes.size() && !failed_) {
    ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (n >= 0) written += static_cast<size_t>(n);
    else if (errno != EINTR) Failed();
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
