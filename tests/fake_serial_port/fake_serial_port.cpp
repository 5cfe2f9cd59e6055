// Preloaded into the program by the tests: a plain file named by VESKA_FAKE_PORT answers
// the modem-control requests as a serial port would, its lines raised by the open, and
// every request is appended to the file named by VESKA_FAKE_PORT_RECORD as one line:
//   GET | BIS RTS | BIC DTR ...   followed by the lines then up: "rts dtr", "rts", "-"
// With VESKA_FAKE_PORT_FAIL=N the Nth change (BIS or BIC) fails with EIO, as a port may once.
// Its termios holds only HUPCL, set as a tty starts; "HUPCL" / "NOHUPCL" record a change of
// it, and "CLOSE" the close, which drops both lines while HUPCL is set, as a hang-up.
// Only write(2) and friends are used, so a fatal signal's handler may make the requests.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

using IoctlCall = int (*)(int, unsigned long, ...);

int lines = TIOCM_RTS | TIOCM_DTR;  // as the open of a tty leaves them
int changes = 0;
tcflag_t controlFlags = HUPCL;

bool IsFakePort(int fd) {
  const char* port = std::getenv("VESKA_FAKE_PORT");
  struct stat fdStat {}, portStat {};
  return port != nullptr && fstat(fd, &fdStat) == 0 && stat(port, &portStat) == 0 &&
         fdStat.st_dev == portStat.st_dev && fdStat.st_ino == portStat.st_ino;
}

void Append(char* line, size_t& length, const char* text) {
  size_t n = std::strlen(text);
  std::memcpy(line + length, text, n);
  length += n;
}

void Record(const char* request, int bits) {
  const char* path = std::getenv("VESKA_FAKE_PORT_RECORD");
  if (path == nullptr) return;
  char line[64];
  size_t length = 0;
  Append(line, length, request);
  if (bits & TIOCM_RTS) Append(line, length, " RTS");
  if (bits & TIOCM_DTR) Append(line, length, " DTR");
  Append(line, length, " ->");
  if (lines & TIOCM_RTS) Append(line, length, " rts");
  if (lines & TIOCM_DTR) Append(line, length, " dtr");
  if ((lines & (TIOCM_RTS | TIOCM_DTR)) == 0) Append(line, length, " -");
  Append(line, length, "\n");
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = write(fd, line, length);
  (void)ignored;
  close(fd);
}

bool ChangeFails() {
  const char* failAt = std::getenv("VESKA_FAKE_PORT_FAIL");
  ++changes;
  return failAt != nullptr && changes == std::atoi(failAt);
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  if ((request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC) && IsFakePort(fd)) {
    int* bits = static_cast<int*>(argument);
    if (request == TIOCMGET) {
      *bits = lines;
      Record("GET", 0);
      return 0;
    }
    const char* name = request == TIOCMBIS ? "BIS" : "BIC";
    if (ChangeFails()) {
      Record(request == TIOCMBIS ? "BIS-FAILED" : "BIC-FAILED", *bits);
      errno = EIO;
      return -1;
    }
    if (request == TIOCMBIS) lines |= *bits;
    else lines &= ~*bits;
    Record(name, *bits);
    return 0;
  }
  static IoctlCall next = reinterpret_cast<IoctlCall>(dlsym(RTLD_NEXT, "ioctl"));
  return next(fd, request, argument);
}

extern "C" int tcgetattr(int fd, struct termios* settings) {
  if (IsFakePort(fd)) {
    std::memset(settings, 0, sizeof *settings);
    settings->c_cflag = controlFlags;
    return 0;
  }
  static auto next = reinterpret_cast<int (*)(int, struct termios*)>(dlsym(RTLD_NEXT, "tcgetattr"));
  return next(fd, settings);
}

extern "C" int tcsetattr(int fd, int action, const struct termios* settings) {
  if (IsFakePort(fd)) {
    if ((settings->c_cflag ^ controlFlags) & HUPCL) Record(settings->c_cflag & HUPCL ? "HUPCL" : "NOHUPCL", 0);
    controlFlags = settings->c_cflag;
    return 0;
  }
  static auto next = reinterpret_cast<int (*)(int, int, const struct termios*)>(dlsym(RTLD_NEXT, "tcsetattr"));
  return next(fd, action, settings);
}

extern "C" int close(int fd) {
  if (IsFakePort(fd)) {
    if (controlFlags & HUPCL) lines = 0;
    Record("CLOSE", 0);
  }
  static auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "close"));
  return next(fd);
}
