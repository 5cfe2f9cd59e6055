// RUN.COM, the test suite's DOS helper: runs VESKA.COM with EXEC and writes what a test
// needs into a report file: the exact exit code (INT 21h AH=4Dh), the ticks the run
// took, the size it resized its memory block to, and every interrupt vector, both interrupt-controller masks and the UART's IER
// and MCR as found before and after the run.
//
//   RUN <report> <tail file> [K<ticks>|X<ticks>|Z<ticks>] [B<ticks>] [U<hex base>] [M<irq>] [F|C|I] [L<KB>]
//
// The tail file holds the command tail's bytes. K puts a key into the BIOS keyboard
// buffer, X Ctrl-C's key and Z Ctrl-Break's (as the BIOS stores them, without DOS
// seeing them), B raises
// INT 23h (Ctrl-C as DOS reports it), each that many ticks after the start. U first reads
// the UART's MSR: DOSBox's 8250 starts with all delta bits set and raises no modem-status
// interrupt until MSR has been read once. M masks the line first, as on a PC where no card
// uses it (DOSBox leaves IRQ 9 unmasked). F lets every write to standard output write
// nothing while the program has its tick handler installed; C makes each of them a
// critical error of a character device, as DOS raises it (INT 24h), and reports the
// answer; I the same where DOS allows only "ignore".
// L takes all free memory but that many KB for the run, so the program gets no more.
// Before every run the free memory is filled with A5h, as DOS may leave it. The keyboard buffer is
// emptied before and after the run, so no key is left for the next one.
#include <cstdint>

#include "dos/bios_data.h"
#include "dos/dos_call.h"
#include "dos/runtime_symbols.h"
#include "platform/platform.h"

extern "C" {
void TickHook();
void DosHook();
void ExecProgram();
void ExecReturn();
extern uint16_t TickCount, KeyTick, KeyWord, BreakTick, ExecError, ResizedParagraphs;
extern FarAddress OldTickHook, OldDosHook, StartTickVector;
extern uint8_t FailWrites, CriticalAnswer, CriticalKind;
extern char ExecName[13];
extern uint16_t ExecBlock[7];
}

namespace {
constexpr uint8_t TerminateVector = 0x22;
constexpr uint8_t DosVector = 0x21;
constexpr uint8_t UserTickVector = 0x1C;
constexpr uint8_t TimerVector = 0x08;
constexpr IoPort MasterMask{0x21};
constexpr IoPort SlaveMask{0xA1};
constexpr uint16_t UartIer = 1, UartMcr = 4, UartMsr = 6;
constexpr uint16_t GetReturnCode = 0x4D00;
constexpr uint8_t HelperFailed = 3;
// INT 24h's AH for a character device's failed write: 80h device, 01h write, then the
// answers allowed: 08h fail, 10h retry, 20h ignore.
constexpr uint8_t DeviceWriteAnyAnswer = 0xB9;
constexpr uint8_t DeviceWriteNoFail = 0xA1;  // ignore only
constexpr uint16_t AnyKey = 0x2D78;    // 'x'
constexpr uint16_t CtrlCKey = 0x2E03;  // as the BIOS stores Ctrl-C
constexpr uint16_t CtrlBreakKey = 0x0000;  // and Ctrl-Break

uint8_t tail[128];
uint32_t before[256];
uint32_t after[256];
uint8_t line[80];
uint8_t lineLength;
FileHandle report;

void ReadVectorTable(uint32_t* table) {
  uint32_t destination = reinterpret_cast<uintptr_t>(table);
  asm volatile(
      "pushw %%ds\n\t"
      "xorl %%esi, %%esi\n\t"
      "movw %%si, %%ds\n\t"
      "movl $512, %%ecx\n\t"
      "cld\n\t"
      "rep movsw\n\t"
      "popw %%ds"
      : "+D"(destination)
      :
      : "esi", "ecx", "memory");
}

void EmptyKeyboardBuffer() {
  DisableInterrupts();
  WriteBiosWord(BiosData::KeyboardHead, ReadBiosWord(BiosData::KeyboardTail));
  EnableInterrupts();
}

constexpr uint16_t Allocate = 0x4800;
constexpr uint16_t Free = 0x4900;
constexpr uint16_t AllParagraphs = 0xFFFF;
constexpr uint16_t ParagraphsPerKb = 64;

// Takes the largest free block but `kb` KB; returns its segment, 0 when there was nothing to take.
uint16_t TakeMemoryBut(uint16_t kb) {
  uint16_t largest = CallDos(Allocate, AllParagraphs).bx;
  uint16_t left = static_cast<uint16_t>(kb * ParagraphsPerKb);
  if (largest <= left) return 0;
  DosResult r = CallDos(Allocate, static_cast<uint16_t>(largest - left - 1));  // one paragraph for DOS's block header
  return r.carry ? 0 : r.ax;
}

void GiveMemoryBack(uint16_t segment) {
  uint16_t ax = Free;
  asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tint $0x21\n\tpopw %%es" : "+a"(ax) : "r"(segment) : "memory", "cc");
}

// DOS clears no memory it hands out: the program's .bss and stacks start from what
// the last user left there. Filled here, the run finds no zeros it has not made itself.
constexpr uint8_t Garbage = 0xA5;
constexpr uint16_t FillParagraphs = 0x800;  // 32 KB, within one segment's offsets
void FillFreeMemory() {
  uint16_t paragraphs = CallDos(Allocate, AllParagraphs).bx;
  DosResult r = CallDos(Allocate, paragraphs);
  if (r.carry) return;
  for (uint16_t segment = r.ax; paragraphs != 0;) {
    uint16_t n = paragraphs < FillParagraphs ? paragraphs : FillParagraphs;
    uint32_t bytes = static_cast<uint32_t>(n) * 16;
    asm volatile("pushw %%es\n\tmovw %w2, %%es\n\txorw %%di, %%di\n\tcld\n\trep stosb\n\tpopw %%es"
                 : "+c"(bytes)
                 : "a"(Garbage), "r"(segment)
                 : "edi", "memory");
    segment = static_cast<uint16_t>(segment + n);
    paragraphs = static_cast<uint16_t>(paragraphs - n);
  }
  GiveMemoryBack(r.ax);
}

void MaskLine(uint8_t irq) {
  IoPort port = irq < 8 ? MasterMask : SlaveMask;
  PortOut(port, static_cast<uint8_t>(PortIn(port) | (1u << (irq & 7))));
}

void Put(const char* s) {
  while (*s) line[lineLength++] = static_cast<uint8_t>(*s++);
}
void PutHex(uint32_t value, uint8_t digits) {
  for (int8_t shift = static_cast<int8_t>(4 * (digits - 1)); shift >= 0; shift = static_cast<int8_t>(shift - 4))
    line[lineLength++] = static_cast<uint8_t>("0123456789ABCDEF"[(value >> shift) & 0xF]);
}
void PutDecimal(uint32_t value) {
  uint8_t digits[10];
  uint8_t n = 0;
  do {
    digits[n++] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n) line[lineLength++] = digits[--n];
}
void EndLine() {
  line[lineLength++] = '\r';
  line[lineLength++] = '\n';
  FileWrite(report, line, lineLength);
  lineLength = 0;
}
void Field(const char* name, uint32_t value, uint8_t hexDigits) {
  Put(name);
  Put(" ");
  if (hexDigits) PutHex(value, hexDigits); else PutDecimal(value);
  EndLine();
}

bool Word(uint8_t n, uint8_t* chars, uint8_t& length) {
  length = GetArgument(n, chars);
  chars[length] = 0;
  return length != 0;
}

uint16_t Number(const uint8_t* digits, uint8_t base) {
  uint16_t value = 0;
  for (; *digits; ++digits) {
    uint8_t c = *digits;
    uint8_t d = c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0';
    value = static_cast<uint16_t>(value * base + d);
  }
  return value;
}

[[noreturn]] void Fail() { ExitProgram(HelperFailed); }
}  // namespace

extern "C" [[noreturn]] void DosProgramStart() {
  uint8_t reportName[ArgumentCapacity + 1];
  uint8_t tailName[ArgumentCapacity + 1];
  uint8_t option[ArgumentCapacity + 1];
  uint8_t length;
  if (!Word(1, reportName, length) || !Word(2, tailName, length)) Fail();
  uint16_t uartBase = 0;
  bool withUart = false;
  uint16_t memoryLeftKb = 0;
  for (uint8_t n = 3; Word(n, option, length); ++n) {
    switch (option[0]) {
      case 'K': KeyTick = Number(option + 1, 10); KeyWord = AnyKey; break;
      case 'X': KeyTick = Number(option + 1, 10); KeyWord = CtrlCKey; break;
      case 'Z': KeyTick = Number(option + 1, 10); KeyWord = CtrlBreakKey; break;
      case 'B': BreakTick = Number(option + 1, 10); break;
      case 'U': uartBase = Number(option + 1, 16); withUart = true; break;
      case 'M': MaskLine(static_cast<uint8_t>(Number(option + 1, 10))); break;
      case 'F': FailWrites = 1; break;
      case 'C': FailWrites = 2; CriticalAnswer = 0xFF; CriticalKind = DeviceWriteAnyAnswer; break;
      case 'I': FailWrites = 2; CriticalAnswer = 0xFF; CriticalKind = DeviceWriteNoFail; break;
      case 'L': memoryLeftKb = Number(option + 1, 10); break;
      default: Fail();
    }
  }

  FileHandle tailFile = FileOpen(reinterpret_cast<const char*>(tailName), FileAccess::ReadOnly);
  uint16_t tailLength = FileRead(tailFile, tail + 1, 126);
  FileClose(tailFile);
  if (TakeIoStatus() != 0) Fail();
  tail[0] = static_cast<uint8_t>(tailLength);
  tail[1 + tailLength] = '\r';
  const char program[] = "C:\\VESKA.COM";
  for (uint8_t i = 0; i < sizeof program; ++i) ExecName[i] = program[i];
  ExecBlock[0] = 0;  // the helper's environment
  ExecBlock[1] = OffsetOf(tail);
  ExecBlock[2] = ProgramSegment;
  ExecBlock[3] = 0x5C;  // the helper's own two FCBs
  ExecBlock[4] = ProgramSegment;
  ExecBlock[5] = 0x6C;
  ExecBlock[6] = ProgramSegment;

  uint8_t ierBefore = 0, mcrBefore = 0;
  if (withUart) {
    PortIn(IoPort{static_cast<uint16_t>(uartBase + UartMsr)});
    ierBefore = PortIn(IoPort{static_cast<uint16_t>(uartBase + UartIer)});
    mcrBefore = PortIn(IoPort{static_cast<uint16_t>(uartBase + UartMcr)});
  }
  // EXEC points INT 22h at the instruction after its INT 21h, and the child's end puts
  // that address back: set so beforehand, the vector table compares equal.
  SetInterruptVector(TerminateVector, FarAddress{OffsetOf(reinterpret_cast<const void*>(ExecReturn)), ProgramSegment});
  OldTickHook = GetInterruptVector(UserTickVector);
  OldDosHook = GetInterruptVector(DosVector);
  StartTickVector = GetInterruptVector(TimerVector);
  SetInterruptVector(UserTickVector, FarAddress{OffsetOf(reinterpret_cast<const void*>(TickHook)), ProgramSegment});
  SetInterruptVector(DosVector, FarAddress{OffsetOf(reinterpret_cast<const void*>(DosHook)), ProgramSegment});
  uint8_t masterBefore = PortIn(MasterMask);
  uint8_t slaveBefore = PortIn(SlaveMask);
  ReadVectorTable(before);

  EmptyKeyboardBuffer();
  FillFreeMemory();
  uint16_t taken = memoryLeftKb ? TakeMemoryBut(memoryLeftKb) : 0;
  uint32_t ticksAtStart = BiosTickCount();
  TickCount = 0;
  ResizedParagraphs = 0;
  ExecProgram();
  uint32_t ticks = BiosTickCount() - ticksAtStart;
  uint16_t code = CallDos(GetReturnCode).ax;
  if (taken) GiveMemoryBack(taken);
  KeyTick = 0;
  BreakTick = 0;
  EmptyKeyboardBuffer();

  ReadVectorTable(after);
  uint8_t masterAfter = PortIn(MasterMask);
  uint8_t slaveAfter = PortIn(SlaveMask);
  uint8_t ierAfter = 0, mcrAfter = 0;
  if (withUart) {
    ierAfter = PortIn(IoPort{static_cast<uint16_t>(uartBase + UartIer)});
    mcrAfter = PortIn(IoPort{static_cast<uint16_t>(uartBase + UartMcr)});
  }
  SetInterruptVector(DosVector, OldDosHook);
  SetInterruptVector(UserTickVector, OldTickHook);

  report = FileCreate(reinterpret_cast<const char*>(reportName));
  if (ExecError != 0) Field("exec-error", ExecError, 0);
  if (memoryLeftKb) Field("memory-taken", taken, 4);
  Field("exit", code & 0xFF, 0);
  Field("termination", code >> 8, 0);
  Field("ticks", ticks, 0);
  if (ResizedParagraphs != 0) Field("resized-paragraphs", ResizedParagraphs, 4);
  uint16_t changed = 0;
  for (uint16_t v = 0; v < 256; ++v) {
    if (before[v] == after[v]) continue;
    ++changed;
    Put("vector ");
    PutHex(v, 2);
    Put(" ");
    PutHex(before[v] >> 16, 4);
    Put(":");
    PutHex(before[v] & 0xFFFF, 4);
    Put(" ");
    PutHex(after[v] >> 16, 4);
    Put(":");
    PutHex(after[v] & 0xFFFF, 4);
    EndLine();
  }
  Field("vectors-changed", changed, 0);
  if (FailWrites == 2) Field("critical-answer", CriticalAnswer, 0);
  Field("master-mask-before", masterBefore, 2);
  Field("master-mask-after", masterAfter, 2);
  Field("slave-mask-before", slaveBefore, 2);
  Field("slave-mask-after", slaveAfter, 2);
  if (withUart) {
    Field("ier-before", ierBefore, 2);
    Field("ier-after", ierAfter, 2);
    Field("mcr-before", mcrBefore, 2);
    Field("mcr-after", mcrAfter, 2);
  }
  FileClose(report);
  ExitProgram(TakeIoStatus() == 0 ? 0 : HelperFailed);
}
