#pragma once
// The only door from the system's code to the PC: DOS, the BIOS and the I/O ports.
// The DOS build implements it in dos/, the host build on the virtual PC in pc/.
#include <cstddef>
#include <cstdint>

// ---- I/O ports ------------------------------------------------------------
// A port is its own type, so that a port number can never be OR'd into a control word.
struct IoPort {
  uint16_t address;
};
constexpr IoPort operator+(IoPort base, uint16_t offset) { return IoPort{static_cast<uint16_t>(base.address + offset)}; }
constexpr bool operator==(IoPort a, IoPort b) { return a.address == b.address; }

uint8_t PortIn(IoPort port);
void PortOut(IoPort port, uint8_t value);

// ---- CPU interrupt flag -----------------------------------------------------
void DisableInterrupts();  // CLI
void EnableInterrupts();   // STI

// ---- Interrupt vectors --------------------------------------------------------
struct FarAddress {
  uint16_t offset;
  uint16_t segment;
};
constexpr bool operator==(FarAddress a, FarAddress b) { return a.offset == b.offset && a.segment == b.segment; }

// A hardware interrupt handler of the system. It is entered with interrupts off;
// its entry saves and restores all processor state and returns with IRET.
using InterruptHandler = void (*)();

// The far address of the entry of one of the system's handlers, to be put in a vector.
FarAddress HandlerEntry(InterruptHandler handler);
FarAddress GetInterruptVector(uint8_t vector);        // INT 21h AH=35h
void SetInterruptVector(uint8_t vector, FarAddress entry);  // INT 21h AH=25h
// Calls a handler as an interrupt: flags pushed, far call; it returns with IRET.
void CallChainedHandler(FarAddress entry);

// ---- DOS I/O status ------------------------------------------------------------
// Every console, file and device operation below leaves a status: 0 for success,
// otherwise the DOS I/O error number. TakeIoStatus returns it and resets it to 0.
uint16_t TakeIoStatus();

namespace IoError {
constexpr uint16_t FileNotFound = 2;
constexpr uint16_t PathNotFound = 3;
constexpr uint16_t TooManyOpenFiles = 4;
constexpr uint16_t AccessDenied = 5;
constexpr uint16_t InvalidHandle = 6;
constexpr uint16_t DiskReadError = 100;
constexpr uint16_t DiskWriteError = 101;
constexpr uint16_t FileNotOpen = 103;
constexpr uint16_t DeviceWriteFault = 160;
constexpr uint16_t DeviceReadFault = 161;
constexpr uint16_t HardwareFailure = 162;
}  // namespace IoError

// ---- Console: DOS standard output -----------------------------------------------
// Code page 437 bytes; each call is written out before it returns.
void ConsoleWrite(const uint8_t* bytes, uint16_t count);

// ---- Raw files and devices (DOS handles) -------------------------------------------
using FileHandle = int16_t;
constexpr FileHandle NoFile = -1;

enum class FileAccess : uint8_t { ReadOnly, WriteOnly, ReadWrite };
enum class SeekOrigin : uint8_t { Start, Current, End };

FileHandle FileOpen(const char* name, FileAccess access);  // INT 21h AH=3Dh; "LPT1" is the printer
FileHandle FileCreate(const char* name);                   // INT 21h AH=3Ch: new and empty
uint16_t FileRead(FileHandle file, uint8_t* buffer, uint16_t count);  // 0 at the end of the file
// Writing 0 bytes cuts the file at the current position, as DOS does.
uint16_t FileWrite(FileHandle file, const uint8_t* bytes, uint16_t count);
int32_t FileSeek(FileHandle file, int32_t offset, SeekOrigin origin);  // the new position
void FileClose(FileHandle file);

// IOCTL get/set device information (INT 21h AX=4400h/4401h).
namespace DeviceInfo {
constexpr uint16_t IsDevice = 0x80;
constexpr uint16_t RawMode = 0x20;
}  // namespace DeviceInfo
uint16_t GetDeviceInfo(FileHandle file);
void SetDeviceInfo(FileHandle file, uint16_t info);  // info with the high byte clear, as DOS takes it

// ---- Date and time (INT 21h AH=2Ah, 2Ch) ------------------------------------------
struct DosDate {
  uint16_t year;   // 1980 to 2099
  uint8_t month;   // 1 to 12
  uint8_t day;     // 1 to 31
  uint8_t weekday; // 0 = Sunday
};
struct DosTime {
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint8_t hundredths;
};
DosDate GetDate();
DosTime GetTime();

// ---- Keyboard (BIOS INT 16h) ---------------------------------------------------------
bool BiosKeyWaiting();     // function 01h: zero flag clear; takes no key
uint16_t BiosReadKey();    // function 00h: scan code in the high byte, character in the low

// ---- Command line ----------------------------------------------------------------------
// The command tail split at every run of characters 00h to 20h; no quoting.
uint8_t ArgumentCount();
constexpr uint8_t ArgumentCapacity = 255;
// Puts argument n, counted from 1, cut to ArgumentCapacity characters, into `chars`
// and returns its length; 0 when there is no such argument.
uint8_t GetArgument(uint8_t n, uint8_t* chars);

// ---- Notes to the world around the PC ----------------------------------------------------
// What the station made of a call, for programs that watch the virtual PC. A real PC has
// nobody to tell: the DOS build compiles the notes to nothing, so they cost no byte there.
#if __STDC_HOSTED__
// A reaction the configuration selected for the call being handled, as it starts; its
// argument is the LPT byte as written after the letters, or the CALL's target.
void NoteReaction(const char* keyword, const uint8_t* argument, uint8_t length);
// A call closed: handled (its reactions noted before it), or held back by the repeat lock.
void NoteCall(const uint8_t* call, uint8_t callLength, const uint8_t* comment, uint8_t commentLength, bool heldBack);
#else
inline void NoteReaction(const char*, const uint8_t*, uint8_t) {}
inline void NoteCall(const uint8_t*, uint8_t, const uint8_t*, uint8_t, bool) {}
#endif

// ---- End ---------------------------------------------------------------------------------
[[noreturn]] void ExitProgram(uint8_t exitCode);  // INT 21h AH=4Ch
