// The platform operations of the system's code, provided by the virtual PC.
#include "platform/platform.h"

#include <algorithm>

#include "pc/machine/cost_table.h"
#include "pc/machine/machine_state.h"

using pc::TheMachine;

uint8_t PortIn(IoPort port) { return TheMachine->In(port.address); }
void PortOut(IoPort port, uint8_t value) { TheMachine->Out(port.address, value); }

void DisableInterrupts() { TheMachine->SetInterruptFlag(false); }
void EnableInterrupts() { TheMachine->SetInterruptFlag(true); }

FarAddress HandlerEntry(InterruptHandler handler) { return TheMachine->EntryOf(handler); }

// The time is charged before the vector is read, whereas SetInterruptVector stores first and
// charges afterwards.
FarAddress GetInterruptVector(uint8_t vector) {
  TheMachine->Elapse(pc::cost::VectorAccess);
  return TheMachine->Vector(vector);
}

void SetInterruptVector(uint8_t vector, FarAddress entry) {
  TheMachine->SetVector(vector, entry);
  TheMachine->Elapse(pc::cost::VectorAccess);
}

// The flag is read before time passes and before the handler runs, since either may change it; the
// caller gets back the state it had on entry.
void CallChainedHandler(FarAddress entry) {
  pc::Machine& m = *TheMachine;
  bool pushedFlag = m.interruptFlag();
  m.Elapse(pc::cost::ChainCall);
  m.CallFar(entry);
  // The chained handler's IRET pops the flags pushed here.
  m.SetInterruptFlag(pushedFlag);
}

uint16_t TakeIoStatus() { return TheMachine->TakeIoStatus(); }

void ConsoleWrite(const uint8_t* bytes, uint16_t count) { TheMachine->ConsoleOut(bytes, count); }

FileHandle FileOpen(const char* name, FileAccess access) { return TheMachine->Open(name, access, false); }
FileHandle FileCreate(const char* name) { return TheMachine->Open(name, FileAccess::ReadWrite, true); }
uint16_t FileRead(FileHandle file, uint8_t* buffer, uint16_t count) { return TheMachine->Read(file, buffer, count); }
uint16_t FileWrite(FileHandle file, const uint8_t* bytes, uint16_t count) { return TheMachine->Write(file, bytes, count); }
int32_t FileSeek(FileHandle file, int32_t offset, SeekOrigin origin) { return TheMachine->Seek(file, offset, origin); }
void FileClose(FileHandle file) { TheMachine->Close(file); }
uint16_t GetDeviceInfo(FileHandle file) { return TheMachine->DeviceInfoOf(file); }
void SetDeviceInfo(FileHandle file, uint16_t info) { TheMachine->SetDeviceInfoOf(file, info); }

DosDate GetDate() { return TheMachine->Date(); }
DosTime GetTime() { return TheMachine->Time(); }

bool BiosKeyWaiting() { return TheMachine->KeyWaiting(); }
uint16_t BiosReadKey() { return TheMachine->ReadKey(); }

namespace {
// The DOS command tail: the words of the host's arguments, split as COMMAND.COM would
// hand them over, at every run of characters 00h to 20h.
std::vector<std::string> CommandTailWords() {
  // Words never span two arguments: "a b" and "c" give a, b and c. Runs of separators and empty
  // arguments add no empty word.
  std::vector<std::string> words;
  std::string current;
  for (const std::string& argument : TheMachine->arguments()) {
    // As unsigned char, bytes 80h to FFh stay above 20h; where char is signed they would be
    // negative and split the word.
    for (unsigned char c : argument) {
      if (c <= 0x20) {
        if (!current.empty()) words.push_back(current);
        current.clear();
      } else {
        current.push_back(static_cast<char>(c));
      }
    }
    // The end of an argument ends its word too, as no separator follows it.
    if (!current.empty()) words.push_back(current);
    current.clear();
  }
  return words;
}
}  // namespace

uint8_t ArgumentCount() {
  TheMachine->Elapse(pc::cost::CommandLine);
  size_t n = CommandTailWords().size();
  // Without the cap the cast would wrap: 300 words would be reported as 44.
  return static_cast<uint8_t>(n > 255 ? 255 : n);
}

// Arguments count from 1. For 0 or a number past the last word the result is 0 and `chars` is left
// untouched. The characters get no terminator, so the caller must go by the returned length.
uint8_t GetArgument(uint8_t n, uint8_t* chars) {
  TheMachine->Elapse(pc::cost::CommandLine);
  std::vector<std::string> words = CommandTailWords();
  if (n == 0 || n > words.size()) return 0;
  const std::string& word = words[n - 1];
  // A longer word is cut, so `chars` needs room for ArgumentCapacity bytes at most.
  size_t length = std::min<size_t>(word.size(), ArgumentCapacity);
  std::copy_n(word.begin(), length, chars);
  return static_cast<uint8_t>(length);
}

// Never returns to its caller: the exception unwinds the program's frames, running their
// destructors, up to whoever catches ProgramExit. A catch-all handler on the way must rethrow it,
// or the program would carry on.
void ExitProgram(uint8_t exitCode) { throw pc::ProgramExit{exitCode}; }
