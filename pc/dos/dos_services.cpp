// Host files are reached with 64-bit offsets whatever the host's word size.
#define _FILE_OFFSET_BITS 64
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pc/dos/dos_services.h"

#include "pc/host/civil_time.h"
#include "pc/dos/command_tail.h"
#include "pc/host/cp437.h"
#include "pc/dos/dos_errors.h"
#include "pc/host/held_console.h"
#include "pc/machine/cost_table.h"
#include "platform/pit.h"

namespace pc {
namespace {
constexpr FileHandle FirstHandle = 5;  // 0 to 4 are the standard devices
constexpr uint16_t PrinterDeviceInfo = DeviceInfo::IsDevice | 0x0040 | 0x2000;  // device, not EOF, output busy supported
constexpr uint64_t ClocksPerSecond = Pit::ClockHz;
constexpr uint8_t LineFeed = 0x0A;
// A DOS file position is a signed 32-bit number here: beyond it the program cannot say
// where it is, so such a file is never changed.
constexpr int64_t LargestDosPosition = INT32_MAX;
static_assert(sizeof(off_t) == 8, "host files need 64-bit offsets");

bool IsPrinterName(const char* name) {
  std::string n(name);
  if (!n.empty() && n.back() == ':') n.pop_back();
  return strcasecmp(n.c_str(), "LPT1") == 0 || strcasecmp(n.c_str(), "PRN") == 0;
}

// A call that a signal interrupted is repeated, unless that was a break, which stops the
// program there (a pipe or a FIFO that nobody serves would block it for ever).
bool Repeat(Machine& machine) {
  if (errno != EINTR) return false;
  if (!machine.HostCallInterrupted()) return true;
  errno = EINTR;
  return false;
}

bool WriteAll(Machine& machine, int fd, const void* data, size_t count) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    ssize_t n = ::write(fd, p, count);
    if (n < 0) {
      if (Repeat(machine)) continue;
      return false;
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// DOS answers "path not found" when the directory of the name is missing.
bool DirectoryOfNameMissing(const char* name) {
  std::string directory(name);
  size_t slash = directory.find_last_of('/');
  directory = slash == std::string::npos ? "." : slash == 0 ? "/" : directory.substr(0, slash);
  struct stat st {};
  return ::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

uint16_t OpenErrorOf(int hostErrno, const char* name, bool create) {
  if (hostErrno == ENOENT && (create || DirectoryOfNameMissing(name))) return IoError::PathNotFound;
  return DosErrorOf(hostErrno, create);
}

// A regular file whose size DOS positions cannot reach, or that a write would take past them.
bool BeyondDosPositions(int fd, int64_t writeEnd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return st.st_size > LargestDosPosition || writeEnd > LargestDosPosition;
}

bool UseUtf8Console() {
  if (!isatty(STDOUT_FILENO)) return false;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = getenv(var);
    if (value && *value) return strcasestr(value, "UTF-8") || strcasestr(value, "utf8");
  }
  return false;
}

}  // namespace

DosServices::DosServices(Machine& machine, DosOptions options, const std::vector<std::string>& arguments)
    : machine_(machine), options_(std::move(options)), words_(pc::CommandTailWords(arguments)) {}

void DosServices::ConsoleOut(const uint8_t* bytes, uint16_t count) {
  machine_.Elapse(cost::ConsoleByte * count);
  if (options_.captureConsole) {
    console.append(reinterpret_cast<const char*>(bytes), count);
    return;
  }
  if (options_.consoleText == ConsoleText::Utf8Lines) {
    if (!WriteConsoleLines(bytes, count)) Fail(DosErrorOf(errno, true));
    return;
  }
  if (heldConsoleError_ != 0) {
    Fail(heldConsoleError_);
    heldConsoleError_ = 0;
    return;
  }
  if (consoleHolds_ < 0) consoleHolds_ = StandardOutputHoldsBytes() ? 1 : 0;
  if (consoleHolds_ == 1) {
    // Each system call costs more than the spinner's two bytes: they wait for a line end.
    bool ok = HeldConsoleLength() + count <= HeldConsoleCapacity || WriteHeldConsole();
    if (ok && count > HeldConsoleCapacity) {
      ok = WriteAll(machine_, STDOUT_FILENO, bytes, count);
    } else if (ok) {
      HoldConsoleBytes(bytes, count);
      if (std::memchr(bytes, LineFeed, count) || HeldConsoleLength() == HeldConsoleCapacity) ok = WriteHeldConsole();
    }
    if (!ok) Fail(DosErrorOf(errno, true));
    return;
  }
  static const bool utf8 = UseUtf8Console();
  bool ok;
  if (utf8) {
    std::string text = Cp437ToUtf8(bytes, count);
    ok = WriteAll(machine_, STDOUT_FILENO, text.data(), text.size());
  } else {
    ok = WriteAll(machine_, STDOUT_FILENO, bytes, count);
  }
  if (!ok) Fail(DosErrorOf(errno, true));
}

// The written part leaves the block at once; what a failed write, or a stop taken while
// it waited, did not write is lost, as the rest of a console write that is not held.
bool DosServices::WriteHeldConsole() {
  try {
    while (HeldConsoleLength() > 0) {
      ssize_t n = ::write(STDOUT_FILENO, HeldConsoleBytes(), HeldConsoleLength());
      if (n >= 0) {
        DropHeldConsoleBytes(static_cast<size_t>(n));
        continue;
      }
      if (Repeat(machine_)) continue;
      const int failure = errno;
      DropHeldConsoleBytes(HeldConsoleLength());
      errno = failure;
      return false;
    }
  } catch (...) {
    DropHeldConsoleBytes(HeldConsoleLength());
    throw;
  }
  return true;
}

// Each line leaves as it ends, in one write, so a log reader never gets half of one.
bool DosServices::WriteConsoleLines(const uint8_t* bytes, uint16_t count) {
  const std::string lines = consoleLines_.Take(bytes, count);
  return lines.empty() || WriteAll(machine_, STDOUT_FILENO, lines.data(), lines.size());
}

void DosServices::WriteOutConsole() {
  if (HeldConsoleLength() == 0 || WriteHeldConsole()) return;
  if (heldConsoleError_ == 0) heldConsoleError_ = DosErrorOf(errno, true);
}

uint16_t DosServices::FinishConsole() {
  WriteOutConsole();
  if (options_.consoleText == ConsoleText::Utf8Lines) {
    const std::string rest = consoleLines_.Finish();
    if (!rest.empty() && !WriteAll(machine_, STDOUT_FILENO, rest.data(), rest.size()) && heldConsoleError_ == 0)
      heldConsoleError_ = DosErrorOf(errno, true);
  }
  uint16_t error = heldConsoleError_;
  heldConsoleError_ = 0;
  return error;
}

FileHandle DosServices::Open(const char* name, FileAccess access, bool create) {
  machine_.Elapse(cost::FileOperation);
  WriteOutConsole();  // the file may be a FIFO that blocks, or the console itself
  HostFile file;
  file.name = name;
  if (IsPrinterName(name)) {
    file.isPrinter = true;  // DOS opens LPT1 whether or not a printer is attached
    file.deviceInfo = PrinterDeviceInfo;
  } else {
    int flags = access == FileAccess::ReadOnly ? O_RDONLY : access == FileAccess::WriteOnly ? O_WRONLY : O_RDWR;
    if (create) flags = O_RDWR | O_CREAT | O_TRUNC;
    do {
      file.fd = ::open(name, flags | O_CLOEXEC, 0644);
    } while (file.fd < 0 && Repeat(machine_));
    if (file.fd < 0) {
      Fail(OpenErrorOf(errno, name, create));
      return NoFile;
    }
    // A directory is no file on DOS: opening one is refused.
    struct stat st {};
    if (::fstat(file.fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(file.fd);
      Fail(IoError::AccessDenied);
      return NoFile;
    }
  }
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].fd < 0 && !files_[i].isPrinter) {
      files_[i] = file;
      return static_cast<FileHandle>(FirstHandle + i);
    }
  }
  files_.push_back(file);
  return static_cast<FileHandle>(FirstHandle + files_.size() - 1);
}

// The file behind an open handle; any other handle fails as DOS does.
HostFile* DosServices::OpenHandle(FileHandle h) {
  if (h >= FirstHandle && static_cast<size_t>(h - FirstHandle) < files_.size()) {
    HostFile& f = files_[static_cast<size_t>(h - FirstHandle)];
    if (f.fd >= 0 || f.isPrinter) return &f;
  }
  Fail(IoError::InvalidHandle);
  return nullptr;
}

std::string DosServices::HandleName(FileHandle h) const {
  if (h < FirstHandle || static_cast<size_t>(h - FirstHandle) >= files_.size()) return "";
  const HostFile& f = files_[static_cast<size_t>(h - FirstHandle)];
  if (!f.isPrinter) return f.fd >= 0 ? f.name : "";
  return f.name + (options_.printerPath.empty() ? " (no printer attached)" : " (" + options_.printerPath + ")");
}

uint16_t DosServices::Read(FileHandle h, uint8_t* buffer, uint16_t count) {
  machine_.Elapse(cost::FileOperation);
  WriteOutConsole();
  HostFile* f = OpenHandle(h);
  if (!f) return 0;
  if (f->isPrinter) {
    Fail(IoError::DeviceReadFault);
    return 0;
  }
  for (;;) {
    ssize_t n = ::read(f->fd, buffer, count);
    if (n >= 0) return static_cast<uint16_t>(n);
    if (Repeat(machine_)) continue;
    Fail(DosErrorOf(errno, false));
    return 0;
  }
}

uint16_t DosServices::Write(FileHandle h, const uint8_t* bytes, uint16_t count) {
  machine_.Elapse(cost::FileOperation);
  WriteOutConsole();
  HostFile* f = OpenHandle(h);
  if (!f) return 0;
  if (f->isPrinter) {
    // A printer that is missing, off line or refuses the bytes is a device write fault.
    if (options_.printerPath.empty()) {
      Fail(IoError::DeviceWriteFault);
      return 0;
    }
    if (count == 0) return 0;
    int fd;
    do {
      fd = ::open(options_.printerPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && Repeat(machine_));
    bool ok = fd >= 0 && WriteAll(machine_, fd, bytes, count);
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (!ok) {
      Fail(IoError::DeviceWriteFault);
      return 0;
    }
    return count;
  }
  off_t here = ::lseek(f->fd, 0, SEEK_CUR);
  if (here >= 0 && BeyondDosPositions(f->fd, here + count)) {
    Fail(DosErrorOf(EFBIG, true));
    return 0;
  }
  if (count == 0) {
    if (here < 0 || ::ftruncate(f->fd, here) != 0) Fail(DosErrorOf(errno, true));
    return 0;
  }
  if (!WriteAll(machine_, f->fd, bytes, count)) {
    Fail(DosErrorOf(errno, true));
    return 0;
  }
  return count;
}

int32_t DosServices::Seek(FileHandle h, int32_t offset, SeekOrigin origin) {
  machine_.Elapse(cost::FileOperation);
  HostFile* f = OpenHandle(h);
  if (!f) return 0;
  if (f->isPrinter) return 0;
  int whence = origin == SeekOrigin::Start ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  off_t before = ::lseek(f->fd, 0, SEEK_CUR);
  off_t at = before < 0 ? before : ::lseek(f->fd, offset, whence);
  if (at < 0) {
    Fail(DosErrorOf(errno, false));
    return 0;
  }
  if (at > LargestDosPosition) {
    // Refused, and the position stays where it was.
    ::lseek(f->fd, before, SEEK_SET);
    Fail(DosErrorOf(EFBIG, true));
    return 0;
  }
  return static_cast<int32_t>(at);
}

void DosServices::Close(FileHandle h) {
  machine_.Elapse(cost::FileOperation);
  HostFile* f = OpenHandle(h);
  if (!f) return;
  bool ok = f->isPrinter || ::close(f->fd) == 0;
  int closeErrno = errno;
  *f = HostFile{};
  if (!ok) Fail(DosErrorOf(closeErrno, true));
}

uint16_t DosServices::DeviceInfoOf(FileHandle h) {
  machine_.Elapse(cost::FileOperation);
  HostFile* f = OpenHandle(h);
  if (!f) return 0;
  return f->deviceInfo;
}

void DosServices::SetDeviceInfoOf(FileHandle h, uint16_t info) {
  machine_.Elapse(cost::FileOperation);
  HostFile* f = OpenHandle(h);
  if (!f) return;
  if (!f->isPrinter) return;  // only devices take new information
  f->deviceInfo = static_cast<uint16_t>((f->deviceInfo & 0xFF00) | (info & 0x00FF) | DeviceInfo::IsDevice);
}

DosDate DosServices::Date() {
  machine_.Elapse(cost::DateTime);
  int64_t seconds = startSeconds_ + static_cast<int64_t>(machine_.now / ClocksPerSecond);
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int y, m, d;
  CivilFromDays(days, y, m, d);
  int weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  return DosDate{static_cast<uint16_t>(y), static_cast<uint8_t>(m), static_cast<uint8_t>(d), static_cast<uint8_t>(weekday)};
}

DosTime DosServices::Time() {
  machine_.Elapse(cost::DateTime);
  int64_t seconds = startSeconds_ + static_cast<int64_t>(machine_.now / ClocksPerSecond);
  int64_t ofDay = ((seconds % 86400) + 86400) % 86400;
  uint8_t hundredths = static_cast<uint8_t>((machine_.now % ClocksPerSecond) * 100 / ClocksPerSecond);
  return DosTime{static_cast<uint8_t>(ofDay / 3600), static_cast<uint8_t>(ofDay / 60 % 60), static_cast<uint8_t>(ofDay % 60), hundredths};
}

std::string DosServices::IsoTime(uint64_t clock) const {
  int64_t seconds = startSeconds_ + static_cast<int64_t>(clock / ClocksPerSecond);
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t ofDay = seconds - days * 86400;
  int y, m, d;
  CivilFromDays(days, y, m, d);
  unsigned milliseconds = static_cast<unsigned>((clock % ClocksPerSecond) * 1000 / ClocksPerSecond);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03u", y, m, d, static_cast<int>(ofDay / 3600),
                static_cast<int>(ofDay / 60 % 60), static_cast<int>(ofDay % 60), milliseconds);
  return text;
}

}  // namespace pc
