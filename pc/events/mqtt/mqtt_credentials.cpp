/*
 * Gets the broker's user name and password from a file if a path is given, otherwise through the
 * environment function. The file is opened, its mode checked, its bytes read up to a limit and
 * then split into lines. The result is cleared first and set only on success, so true with no
 * credentials means that no user was configured.
 */
#include "pc/events/mqtt/mqtt_credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc {
namespace {
constexpr size_t MostAuthFileBytes = 4096;  // two lines; anything longer is no such file

void DropLineEnd(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}
}  // namespace

bool ReadMqttCredentials(const std::string& authPath, const std::function<const char*(const char*)>& environment,
                         std::optional<MqttCredentials>& credentials, std::string& error) {
  credentials.reset();
  if (authPath.empty()) {
    const char* user = environment(MqttUserVariable);
    const char* password = environment(MqttPasswordVariable);
    if (user == nullptr) return true;
    credentials = MqttCredentials{user, password ? password : ""};
    return true;
  }
  const int fd = ::open(authPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "--mqtt-auth " + authPath + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  std::string bytes;
  // Asks the open descriptor, not the path, so the mode belongs to the very file that is read.
  bool ok = ::fstat(fd, &st) == 0;
  // Mode 0640 is refused, 0600 passes.
  if (ok && (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    ::close(fd);
    error = "--mqtt-auth " + authPath + " can be read by its group or others; refused (chmod 600 it)";
    return false;
  }
  char buffer[MostAuthFileBytes + 1];
  ssize_t got = 0;
  // Ends at end of file, on an error, or once more than MostAuthFileBytes have come in, which the
  // length check below then refuses.
  while (ok && bytes.size() <= MostAuthFileBytes && (got = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    else bytes.append(buffer, static_cast<size_t>(got));
  }
  // Saved because close may overwrite errno.
  const int readErrno = errno;
  ::close(fd);
  if (!ok) {
    error = "--mqtt-auth " + authPath + ": " + std::strerror(readErrno);
    return false;
  }
  const size_t firstEnd = bytes.find('\n');
  MqttCredentials read;
  read.user = bytes.substr(0, firstEnd);
  // For "u\np\n" the count is 3 - 1 - 1 = 1, giving "p". Without a second LF the count is huge and
  // substr stops at the end of the text.
  if (firstEnd != std::string::npos) read.password = bytes.substr(firstEnd + 1, bytes.find('\n', firstEnd + 1) - firstEnd - 1);
  DropLineEnd(read.user);
  DropLineEnd(read.password);
  if (bytes.size() > MostAuthFileBytes || read.user.empty()) {
    error = "--mqtt-auth " + authPath + " wants the user name on its first line and the password on its second";
    return false;
  }
  credentials = read;
  return true;
}

}  // namespace pc
