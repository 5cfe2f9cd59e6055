#pragma once
// The DOS services of the virtual PC: the I/O status, standard output, handles on host
// files and on the printer device, date and time from the virtual clock, the command tail.
#include <cstdint>
#include <string>
#include <vector>

#include "pc/dos/console_lines.h"
#include "pc/machine/machine_core.h"
#include "platform/platform.h"

namespace pc {

struct HostFile {
  int fd = -1;
  bool isPrinter = false;
  uint16_t deviceInfo = 0;
  std::string name;  // as the program opened it
};

// How standard output gets the console's bytes.
enum class ConsoleText {
  DosBytes,   // as the program writes them (shown as UTF-8 on a UTF-8 terminal)
  Utf8Lines,  // for a log reader: UTF-8, whole lines each written at its end, no spinner
};

// What the host binds DOS's devices to.
struct DosOptions {
  std::string printerPath;      // what LPT1 writes to; "" means no printer attached
  bool captureConsole = false;  // keep the console's bytes in memory instead of writing stdout
  ConsoleText consoleText = ConsoleText::DosBytes;
};

class DosServices {
 public:
  DosServices(Machine& machine, DosOptions options, const std::vector<std::string>& arguments);
  // The date and time at clock 0, as seconds since 1970 of civil time.
  void SetClockStart(int64_t civilSeconds) { startSeconds_ = civilSeconds; }

  // The I/O status as it stands, left for the program to take.
  uint16_t ioStatus() const { return ioStatus_; }
  uint16_t TakeIoStatus() {
    uint16_t s = ioStatus_;
    ioStatus_ = 0;
    return s;
  }
  void ConsoleOut(const uint8_t* bytes, uint16_t count);
  // Writes out the console bytes still held, before the PC waits for or reads from the
  // host, or writes elsewhere. A failure is the I/O status of the next console write.
  void WriteOutConsole();
  // The last write-out at the end of the run: 0, or the DOS I/O error of the console
  // write that failed since the program's last console write.
  uint16_t FinishConsole();
  FileHandle Open(const char* name, FileAccess access, bool create);
  uint16_t Read(FileHandle h, uint8_t* buffer, uint16_t count);
  uint16_t Write(FileHandle h, const uint8_t* bytes, uint16_t count);
  int32_t Seek(FileHandle h, int32_t offset, SeekOrigin origin);
  void Close(FileHandle h);
  uint16_t DeviceInfoOf(FileHandle h);
  void SetDeviceInfoOf(FileHandle h, uint16_t info);
  DosDate Date();
  DosTime Time();
  // The virtual date and time at `clock` in ISO 8601 to the millisecond, for the host;
  // it costs the program no time.
  std::string IsoTime(uint64_t clock) const;
  // What an open handle stands for, for the host's messages: the file's name as the
  // program opened it, the printer with what it prints to; "" for no open handle.
  std::string HandleName(FileHandle h) const;
  // The command tail split into words as COMMAND.COM hands it over.
  const std::vector<std::string>& CommandTailWords() const { return words_; }

  std::string console;  // what standard output wrote, with captureConsole

 private:
  void Fail(uint16_t error) {
    if (ioStatus_ == 0) ioStatus_ = error;
  }
  HostFile* OpenHandle(FileHandle h);
  bool WriteHeldConsole();
  bool WriteConsoleLines(const uint8_t* bytes, uint16_t count);

  Machine& machine_;
  const DosOptions options_;
  std::vector<std::string> words_;
  uint16_t ioStatus_ = 0;
  int consoleHolds_ = -1;  // whether standard output takes held bytes; decided at the first write
  uint16_t heldConsoleError_ = 0;  // a write-out that failed outside a console write
  ConsoleLines consoleLines_;      // with ConsoleText::Utf8Lines
  std::vector<HostFile> files_;
  int64_t startSeconds_ = 0;
};

}  // namespace pc
