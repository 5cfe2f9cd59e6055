// The platform operations of the system's code, provided by the virtual PC.
#include "platform/platform.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>

#include "pc/dos/command_tail.h"
#include "pc/machine/cost_table.h"
#include "pc/station/machine_api.h"
#include "pc/station/virtual_pc.h"

using pc::ThePc;

namespace {
// Runs a DOS call; when it sets the I/O status, notes on what, for the line that tells
// the stop. `subject` names it, asked only then.
template <typename Call, typename Subject>
auto Noted(Call call, Subject subject) {
  // A status that was already nonzero belongs to an earlier call, so this call's subject must not
  // be blamed for it: only a change from zero to nonzero is noted.
  pc::DosServices& dos = ThePc->board.dos;
  const bool clear = dos.ioStatus() == 0;
  auto note = [&] {
    if (clear && dos.ioStatus() != 0) ThePc->IoFailed(dos.ioStatus(), subject());
  };
  // A void call has no result to hold. For the others the result is kept in a local, because the
  // status can only be looked at after the call and before the return.
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    note();
  } else {
    auto result = call();
    note();
    return result;
  }
}

// The handle is captured by value, since the returned function outlives this parameter. The name
// is looked up only if the call fails, so it must still be known after that call.
auto HandleNamed(FileHandle file) {
  return [file] { return ThePc->board.dos.HandleName(file); };
}
}  // namespace

uint8_t PortIn(IoPort port) { return ThePc->board.machine.In(port.address); }
void PortOut(IoPort port, uint8_t value) { ThePc->board.machine.Out(port.address, value); }

void DisableInterrupts() { ThePc->board.machine.SetInterruptFlag(false); }
void EnableInterrupts() { ThePc->board.machine.SetInterruptFlag(true); }

FarAddress HandlerEntry(InterruptHandler handler) { return ThePc->board.machine.EntryOf(handler); }

FarAddress GetInterruptVector(uint8_t vector) {
  // The access time is charged before the vector is read; SetInterruptVector stores first and
  // charges afterwards.
  ThePc->board.machine.Elapse(pc::cost::VectorAccess);
  return ThePc->board.machine.Vector(vector);
}

void SetInterruptVector(uint8_t vector, FarAddress entry) {
  ThePc->board.machine.SetVector(vector, entry);
  ThePc->board.machine.Elapse(pc::cost::VectorAccess);
}

void CallChainedHandler(FarAddress entry) {
  pc::Machine& m = ThePc->board.machine;
  // Taken before time is charged and the handler runs, so that the caller goes on with the flag it
  // had, whatever the handler did to it.
  bool pushedFlag = m.interruptFlag();
  m.Elapse(pc::cost::ChainCall);
  m.CallFar(entry);
  // The chained handler's IRET pops the flags pushed here.
  m.SetInterruptFlag(pushedFlag);
}

uint16_t TakeIoStatus() { return ThePc->board.dos.TakeIoStatus(); }

void ConsoleWrite(const uint8_t* bytes, uint16_t count) {
  // The PC hears of the bytes before DOS gets them, so they are noted even when the output then
  // fails.
  ThePc->ConsoleWritten(bytes, count);
  Noted([&] { ThePc->board.dos.ConsoleOut(bytes, count); }, [] { return std::string(pc::ConsoleSubject); });
}

FileHandle FileOpen(const char* name, FileAccess access) {
  // The last argument is false here and true in FileCreate. The subject is the name as the caller
  // gave it, as a failed open leaves no handle to look a name up by.
  return Noted([&] { return ThePc->board.dos.Open(name, access, false); }, [&] { return std::string(name); });
}
FileHandle FileCreate(const char* name) {
  return Noted([&] { return ThePc->board.dos.Open(name, FileAccess::ReadWrite, true); }, [&] { return std::string(name); });
}
uint16_t FileRead(FileHandle file, uint8_t* buffer, uint16_t count) {
  return Noted([&] { return ThePc->board.dos.Read(file, buffer, count); }, HandleNamed(file));
}
uint16_t FileWrite(FileHandle file, const uint8_t* bytes, uint16_t count) {
  return Noted([&] { return ThePc->board.dos.Write(file, bytes, count); }, HandleNamed(file));
}
int32_t FileSeek(FileHandle file, int32_t offset, SeekOrigin origin) {
  return Noted([&] { return ThePc->board.dos.Seek(file, offset, origin); }, HandleNamed(file));
}
void FileClose(FileHandle file) {
  // The handle is gone once closed: its name is taken before.
  const std::string name = ThePc->board.dos.HandleName(file);
  Noted([&] { ThePc->board.dos.Close(file); }, [&] { return name; });
}
uint16_t GetDeviceInfo(FileHandle file) {
  return Noted([&] { return ThePc->board.dos.DeviceInfoOf(file); }, HandleNamed(file));
}
void SetDeviceInfo(FileHandle file, uint16_t info) {
  Noted([&] { ThePc->board.dos.SetDeviceInfoOf(file, info); }, HandleNamed(file));
}

DosDate GetDate() { return ThePc->board.dos.Date(); }
DosTime GetTime() { return ThePc->board.dos.Time(); }

bool BiosKeyWaiting() { return ThePc->board.bios.KeyWaiting(); }
uint16_t BiosReadKey() { return ThePc->board.bios.ReadKey(); }

uint8_t ArgumentCount() {
  ThePc->board.machine.Elapse(pc::cost::CommandLine);
  // The host's command line refuses more words than a DOS program can count.
  size_t n = ThePc->board.dos.CommandTailWords().size();
  // Capped before the cast, which keeps only the low eight bits: 256 words would otherwise count
  // as 0.
  return static_cast<uint8_t>(n > pc::MostCommandWords ? pc::MostCommandWords : n);
}

// Arguments are numbered from 1, so word n is at index n - 1. Number 0 or one past the last word
// returns length 0 and leaves the buffer untouched. The time is charged in either case.
uint8_t GetArgument(uint8_t n, uint8_t* chars) {
  ThePc->board.machine.Elapse(pc::cost::CommandLine);
  const std::vector<std::string>& words = ThePc->board.dos.CommandTailWords();
  if (n == 0 || n > words.size()) return 0;
  const std::string& word = words[n - 1];
  // A longer word is cut without notice, and no terminating zero is written: the caller needs room
  // for ArgumentCapacity bytes and must go by the returned length.
  size_t length = std::min<size_t>(word.size(), ArgumentCapacity);
  std::copy_n(word.begin(), length, chars);
  return static_cast<uint8_t>(length);
}

// Joins keyword and argument into one text: "CALL" with "ABC" gives "CALL ABC", any other keyword
// is followed directly by its argument, and length 0 leaves the keyword alone.
void NoteReaction(const char* keyword, const uint8_t* argument, uint8_t length) {
  std::string reaction = keyword;
  // The LPT byte follows its letters; a CALL's target is a word of its own.
  if (length != 0 && reaction == "CALL") reaction += ' ';
  reaction.append(reinterpret_cast<const char*>(argument), length);
  ThePc->NoteReaction(reaction);
}

void NoteCall(const uint8_t* call, uint8_t callLength, const uint8_t* comment, uint8_t commentLength, bool heldBack) {
  pc::HandledCall handled;
  handled.call.assign(reinterpret_cast<const char*>(call), callLength);
  // A null comment is allowed and leaves the text empty, just as a length of 0 does. The call has
  // no such check and must point to callLength bytes.
  if (comment != nullptr) handled.comment.assign(reinterpret_cast<const char*>(comment), commentLength);
  handled.heldBack = heldBack;
  ThePc->NoteCall(std::move(handled));
}

// Does not return: the exception unwinds the program's frames, running their destructors, up to
// whoever catches ProgramExit. A catch-all handler on the way would swallow the exit.
void ExitProgram(uint8_t exitCode) { throw pc::ProgramExit{exitCode}; }
