// Console, files and devices over DOS handles (INT 21h AH=3Ch to 44h).
#include "dos/dos_call.h"
#include "dos/io_status.h"
#include "platform/platform.h"

namespace {
// Clearing the critical error flag first ties any such error to this call. Failures are recorded
// here, so callers only turn a set carry into their own return value.
DosResult HandleCall(uint16_t function, uint16_t bx, uint16_t cx = 0, uint16_t dx = 0) {
  BeginDosIo();
  DosResult r = CallDos(function, bx, cx, dx);
  EndDosIo(r);
  return r;
}

// A failed call is already in the I/O status, so only a short write is recorded here.
uint16_t Written(const DosResult& r, uint16_t count) {
  if (r.carry) return 0;
  // DOS reports a full disk only as fewer bytes written.
  if (r.ax < count) FailIo(IoError::DiskWriteError);
  return r.ax;
}
}  // namespace

// The count written is dropped; a failure shows only in the I/O status.
void ConsoleWrite(const uint8_t* bytes, uint16_t count) {
  Written(HandleCall(DosFunction::Write, DosHandle::StandardOutput, count, OffsetOf(bytes)), count);
}

// The name must end in a zero byte and lie in the program's segment, since DOS gets only its
// offset.
FileHandle FileOpen(const char* name, FileAccess access) {
  DosResult r = HandleCall(static_cast<uint16_t>(DosFunction::Open | static_cast<uint8_t>(access)), 0, 0, OffsetOf(name));
  return r.carry ? NoFile : static_cast<FileHandle>(r.ax);
}

// An existing file of that name is cut to zero length.
FileHandle FileCreate(const char* name) {
  constexpr uint16_t NormalAttributes = 0;
  DosResult r = HandleCall(DosFunction::Create, 0, NormalAttributes, OffsetOf(name));
  return r.carry ? NoFile : static_cast<FileHandle>(r.ax);
}

// 0 means end of file or failure; only the I/O status tells them apart.
uint16_t FileRead(FileHandle file, uint8_t* buffer, uint16_t count) {
  DosResult r = HandleCall(DosFunction::Read, static_cast<uint16_t>(file), count, OffsetOf(buffer));
  return r.carry ? 0 : r.ax;
}

uint16_t FileWrite(FileHandle file, const uint8_t* bytes, uint16_t count) {
  return Written(HandleCall(DosFunction::Write, static_cast<uint16_t>(file), count, OffsetOf(bytes)), count);
}

int32_t FileSeek(FileHandle file, int32_t offset, SeekOrigin origin) {
  // DOS takes the offset as two words, high in CX: 70000 goes as 1 and 4464. Unsigned, a negative
  // offset splits into its two's complement words.
  uint32_t u = static_cast<uint32_t>(offset);
  DosResult r = HandleCall(static_cast<uint16_t>(DosFunction::Seek | static_cast<uint8_t>(origin)),
                           static_cast<uint16_t>(file), static_cast<uint16_t>(u >> 16), static_cast<uint16_t>(u));
  // 0 is also the position at the start of the file.
  if (r.carry) return 0;
  return static_cast<int32_t>((static_cast<uint32_t>(r.dx) << 16) | r.ax);
}

void FileClose(FileHandle file) { HandleCall(DosFunction::Close, static_cast<uint16_t>(file)); }

uint16_t GetDeviceInfo(FileHandle file) {
  DosResult r = HandleCall(DosFunction::GetDeviceInfo, static_cast<uint16_t>(file));
  return r.carry ? 0 : r.dx;
}

void SetDeviceInfo(FileHandle file, uint16_t info) {
  HandleCall(DosFunction::SetDeviceInfo, static_cast<uint16_t>(file), 0, info);
}
