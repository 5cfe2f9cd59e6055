/*
 * Picks the DOS function from AH and carries it out on the DOS services, the emulated memory, the
 * program's memory block or the machine's vectors. Arguments and results travel in the caller's
 * CallRegisters, so the CPU's own registers change only when the caller writes them back. Handle
 * calls end in Finish, which turns the services' I/O status into AX and carry; errors found before
 * a service is reached go straight to Fail. Functions without an error result leave the flags as
 * they came.
 */
#include "pc/cpu/dos_calls.h"

#include "pc/cpu/firmware_entries.h"
#include "pc/cpu/x86_engine.h"
#include "pc/machine/cost_table.h"

namespace pc {
namespace {
namespace function {
constexpr uint8_t PrintString = 0x09, SetVector = 0x25, GetDate = 0x2A, GetTime = 0x2C, GetVector = 0x35;
constexpr uint8_t Create = 0x3C, Open = 0x3D, Close = 0x3E, Read = 0x3F, Write = 0x40, Seek = 0x42;
constexpr uint8_t Ioctl = 0x44, ResizeBlock = 0x4A, Exit = 0x4C;
}  // namespace function
constexpr uint8_t GetDeviceInformation = 0x00, SetDeviceInformation = 0x01;
constexpr uint8_t StringEnd = '$';
constexpr uint32_t LongestString = 0xFFFF;
constexpr uint32_t LongestName = 128;  // DOS's path buffer
constexpr uint8_t AccessModes = 3;
constexpr uint16_t StandardOutput = 1, StandardError = 2;
constexpr uint16_t InvalidAccessCode = 12;
constexpr uint16_t InvalidFunction = 1;
}  // namespace

DosCalls::DosCalls(Machine& machine, DosServices& dos, DosCallNotes& notes, EmulatedMemory& memory,
                   ComProgram& program)
    : machine_(machine), dos_(dos), notes_(notes), memory_(memory), program_(program) {}

void DosCalls::Fail(CallRegisters& r, uint16_t error) {
  r.ax = error;
  r.SetFlag(x86::FlagCarry, true);
}

// Collects the status of the service call just made, so no other I/O may come between the two. On
// failure AX holds the status and `ax` is dropped.
void DosCalls::Finish(CallRegisters& r, uint16_t ax, const std::string& subject) {
  const uint16_t status = dos_.TakeIoStatus();
  if (status != 0) {
    notes_.IoFailed(status, subject);
    Fail(r, status);
    return;
  }
  r.ax = ax;
  r.SetFlag(x86::FlagCarry, false);
}

// The closing zero must be among the first 128 bytes, so a name has at most 127 characters.
bool DosCalls::Name(const CallRegisters& r, std::string& name) {
  return memory_.Text(r.ds, r.dx, 0, LongestName, name);
}

void DosCalls::Open(CallRegisters& r, bool create) {
  const uint8_t access = r.al();
  std::string name;
  if (!Name(r, name)) return Fail(r, IoError::PathNotFound);
  // AL counts only when opening: values 0 to 2 pass, which keeps the cast below in range, and 3 or
  // more is refused before the services are asked.
  if (!create && access >= AccessModes) return Fail(r, InvalidAccessCode);
  const FileAccess mode = create ? FileAccess::ReadWrite : static_cast<FileAccess>(access);
  const FileHandle h = dos_.Open(name.c_str(), mode, create);
  Finish(r, static_cast<uint16_t>(h), name);
}

void DosCalls::Transfer(CallRegisters& r, bool write) {
  // The whole buffer is checked before any byte moves, so a refused call transfers nothing.
  uint8_t* bytes = memory_.At(r.ds, r.dx, r.cx);
  if (bytes == nullptr) return Fail(r, IoError::AccessDenied);
  const FileHandle h = static_cast<FileHandle>(r.bx);
  // Only writes are diverted to the console and noted; a read on handle 1 or 2 still goes to the
  // handle services.
  if (write && (r.bx == StandardOutput || r.bx == StandardError)) {
    notes_.ConsoleWritten(bytes, r.cx);
    dos_.ConsoleOut(bytes, r.cx);
    return Finish(r, r.cx, ConsoleSubject);
  }
  Finish(r, write ? dos_.Write(h, bytes, r.cx) : dos_.Read(h, bytes, r.cx), dos_.HandleName(h));
}

void DosCalls::Seek(CallRegisters& r) {
  // CX:DX is one signed distance: CX=FFFFh with DX=FFFEh moves back by 2.
  const int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(r.cx) << 16 | r.dx);
  const uint32_t at = static_cast<uint32_t>(dos_.Seek(static_cast<FileHandle>(r.bx), offset, static_cast<SeekOrigin>(r.al())));
  Finish(r, static_cast<uint16_t>(at), dos_.HandleName(static_cast<FileHandle>(r.bx)));
  // The new position returns in DX:AX, so 12345h gives DX=1 and AX=2345h. After a failure DX keeps
  // the caller's value.
  if ((r.flags & x86::FlagCarry) == 0) r.dx = static_cast<uint16_t>(at >> 16);
}

DosCalls::Outcome DosCalls::DeviceInfo(CallRegisters& r) {
  const FileHandle h = static_cast<FileHandle>(r.bx);
  if (r.al() == GetDeviceInformation) {
    const uint16_t info = dos_.DeviceInfoOf(h);
    // Passing AX as its own result leaves it unchanged on success.
    Finish(r, r.ax, dos_.HandleName(h));
    if ((r.flags & x86::FlagCarry) == 0) r.dx = info;
    return Outcome::Done;
  }
  if (r.al() == SetDeviceInformation) {
    dos_.SetDeviceInfoOf(h, r.dx);
    Finish(r, r.ax, dos_.HandleName(h));
    return Outcome::Done;
  }
  return Outcome::Unknown;
}

DosCalls::Outcome DosCalls::Call(CallRegisters& r) {
  switch (r.ah()) {
    case function::PrintString: {
      std::string text;
      // Text without a '$' within the limit is answered as Unknown, with nothing printed. Text
      // that passes has at most FFFEh bytes, so its size fits the 16-bit count.
      if (!memory_.Text(r.ds, r.dx, StringEnd, LongestString, text)) return Outcome::Unknown;
      notes_.ConsoleWritten(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()));
      dos_.ConsoleOut(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()));
      dos_.TakeIoStatus();  // this function has no way to fail
      r.SetAl(StringEnd);
      return Outcome::Done;
    }
    case function::SetVector:
      // Both tables are written: interrupts are entered through the one in emulated memory, and
      // the machine keeps its own.
      SetVectorIn(memory_, r.al(), FarAddress{r.dx, r.ds});
      machine_.SetVector(r.al(), FarAddress{r.dx, r.ds});
      machine_.Elapse(cost::VectorAccess);
      return Outcome::Done;
    case function::GetVector: {
      machine_.Elapse(cost::VectorAccess);
      // Read from emulated memory, so a vector the program stored there itself is seen too.
      const FarAddress entry = VectorIn(memory_, r.al());
      r.bx = entry.offset;
      r.es = entry.segment;
      return Outcome::Done;
    }
    case function::GetDate: {
      const DosDate d = dos_.Date();
      r.cx = d.year;
      // Month and day share DX: 12 March is 030Ch.
      r.dx = static_cast<uint16_t>(d.month << 8 | d.day);
      r.SetAl(d.weekday);
      return Outcome::Done;
    }
    case function::GetTime: {
      const DosTime t = dos_.Time();
      r.cx = static_cast<uint16_t>(t.hour << 8 | t.minute);
      r.dx = static_cast<uint16_t>(t.second << 8 | t.hundredths);
      return Outcome::Done;
    }
    case function::Create:
      Open(r, true);
      return Outcome::Done;
    case function::Open:
      Open(r, false);
      return Outcome::Done;
    case function::Close: {
      // The handle is gone once closed: its name is taken before.
      const std::string name = dos_.HandleName(static_cast<FileHandle>(r.bx));
      dos_.Close(static_cast<FileHandle>(r.bx));
      Finish(r, r.ax, name);
      return Outcome::Done;
    }
    case function::Read:
      Transfer(r, false);
      return Outcome::Done;
    case function::Write:
      Transfer(r, true);
      return Outcome::Done;
    case function::Seek:
      // Checked before Seek casts AL to a SeekOrigin.
      if (r.al() > static_cast<uint8_t>(SeekOrigin::End)) {
        Fail(r, InvalidFunction);
        return Outcome::Done;
      }
      Seek(r);
      return Outcome::Done;
    case function::Ioctl:
      return DeviceInfo(r);
    case function::ResizeBlock: {
      uint16_t error, largest;
      if (program_.Resize(r.es, r.bx, error, largest)) {
        r.SetFlag(x86::FlagCarry, false);
      } else {
        Fail(r, error);
        // A refused resize also tells the caller, in BX, the largest size reported by the
        // program's block.
        r.bx = largest;
      }
      return Outcome::Done;
    }
    case function::Exit:
      // Stored before returning, because the caller reads exitCode() once it sees Outcome::Exit.
      exitCode_ = r.al();
      return Outcome::Exit;
    default:
      return Outcome::Unknown;
  }
}

}  // namespace pc
