#include "program/command_line.h"

#include "program/message_catalogue.h"
#include "program/run_settings.h"
#include "platform/platform.h"
#include "hardware/serial_port.h"

namespace {

constexpr uint8_t Blank = ' ';
constexpr uint8_t PlusSign = '+';
constexpr uint8_t MinusSign = '-';
constexpr uint8_t HexMark = '$';
constexpr uint8_t SwitchMark = '/';
constexpr uint8_t PortSeparator = ',';

namespace Switch {
constexpr uint8_t ConverterDiagram = 'H';
constexpr uint8_t Usage = '?';
constexpr uint8_t RepeatLock = 'P';
constexpr uint8_t PrinterEcho = 'D';
}  // namespace Switch

constexpr uint8_t CommandLineErrorExit = 1;
constexpr int32_t HighestIoBase = 0xFFFF;
// The lock counts 18 ticks to the second; 3640 s is the most that fits 16 bits.
constexpr int32_t TicksPerLockSecond = 18;
constexpr int32_t HighestRepeatLockSeconds = 0xFFFF / TicksPerLockSecond;
constexpr uint32_t HighestDecimalMagnitude = 0x7FFFFFFF;
constexpr uint32_t HexTopNibble = 0xF0000000;

// The supported interrupt lines: the vector of each and the set-priority commands that
// make the line the highest request of its controller (C0h + L makes level L the lowest).
constexpr uint8_t MasterVectorBase = 0x08;
constexpr uint8_t SlaveVectorBase = 0x70;
constexpr uint8_t CascadeLevel = 2;
constexpr uint8_t NoSlaveCommand = 0;

constexpr uint8_t LowestLevel(uint8_t level) { return static_cast<uint8_t>(Pic::SetPriority | level); }
constexpr uint8_t MasterLine(uint8_t irq) { return irq; }
constexpr uint8_t SlaveLine(uint8_t irq) { return static_cast<uint8_t>(irq - Pic::FirstSlaveIrq); }

struct IrqTableRow {
  uint8_t irq;
  uint8_t vector;
  uint8_t masterPriorityCommand;
  uint8_t slavePriorityCommand;
};

constexpr IrqTableRow IrqTable[] = {
    {2, MasterVectorBase + MasterLine(2), LowestLevel(MasterLine(2) - 1), NoSlaveCommand},
    {3, MasterVectorBase + MasterLine(3), LowestLevel(MasterLine(3) - 1), NoSlaveCommand},
    {4, MasterVectorBase + MasterLine(4), LowestLevel(MasterLine(4) - 1), NoSlaveCommand},
    {5, MasterVectorBase + MasterLine(5), LowestLevel(MasterLine(5) - 1), NoSlaveCommand},
    {7, MasterVectorBase + MasterLine(7), LowestLevel(MasterLine(7) - 1), NoSlaveCommand},
    {9, SlaveVectorBase + SlaveLine(9), LowestLevel(CascadeLevel - 1), LowestLevel(SlaveLine(9) - 1)},
};
constexpr size_t IrqTableRows = sizeof(IrqTable) / sizeof(IrqTable[0]);

Text Argument;
Text Piece;

[[noreturn]] void RefuseCommandLine(uint8_t message) {
  ShowMessage(message);
  ExitProgram(CommandLineErrorExit);
}

uint8_t UpperCase(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

bool IsDecimalDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit, or 16 for any other character.
uint8_t HexDigitValue(uint8_t c) {
  constexpr uint8_t NotADigit = 16;
  if (IsDecimalDigit(c)) return static_cast<uint8_t>(c - '0');
  uint8_t upper = UpperCase(c);
  if (upper >= 'A' && upper <= 'F') return static_cast<uint8_t>(upper - 'A' + 10);
  return NotADigit;
}

// Characters [first, last) of `from`, counted from 0.
void CopyPiece(const Text& from, uint8_t first, uint8_t last, Text& into) {
  TextClear(into);
  if (first < last) TextAppendBytes(into, from.chars + first, static_cast<size_t>(last - first));
}

bool FindComma(const Text& text, uint8_t& at) {
  for (uint8_t i = 0; i < text.length; ++i) {
    if (text.chars[i] == PortSeparator) {
      at = i;
      return true;
    }
  }
  return false;
}

const IrqTableRow* FindIrqRow(int32_t irq) {
  for (size_t i = 0; i < IrqTableRows; ++i)
    if (IrqTable[i].irq == irq) return &IrqTable[i];
  return nullptr;
}

void TakeRepeatLock(const Text& argument) {
  CopyPiece(argument, 2, argument.length, Piece);  // behind "/P"
  int32_t seconds = 0;
  if (TextToNumber(Piece, seconds) != 0 || seconds < 0 || seconds > HighestRepeatLockSeconds) {
    ShowMessage(Message::BadRepeatLock);
    RepeatLockPeriod = DefaultRepeatLockTicks;
    return;
  }
  RepeatLockPeriod = static_cast<uint16_t>(seconds * TicksPerLockSecond);
}

void TakeSwitch(const Text& argument) {
  if (argument.length < 2) return;  // a lone slash
  switch (UpperCase(argument.chars[1])) {
    case Switch::ConverterDiagram:
      ShowMessage(Message::ConverterDiagram);
      break;
    case Switch::Usage:
      ShowMessage(Message::Usage);
      break;
    case Switch::RepeatLock:
      TakeRepeatLock(argument);
      break;
    case Switch::PrinterEcho:
      PrinterEcho = 1;
      break;
    default:
      break;
  }
}

void TakePortArgument(const Text& argument) {
  uint8_t comma = 0;
  if (!FindComma(argument, comma)) RefuseCommandLine(Message::IrqMissing);

  int32_t ioBase = 0;
  CopyPiece(argument, 0, comma, Piece);
  if (TextToNumber(Piece, ioBase) != 0 || ioBase < 0 || ioBase > HighestIoBase)
    RefuseCommandLine(Message::BadIoAddress);

  int32_t irq = 0;
  CopyPiece(argument, static_cast<uint8_t>(comma + 1), argument.length, Piece);
  if (TextToNumber(Piece, irq) != 0) RefuseCommandLine(Message::BadIrq);

  const IrqTableRow* row = FindIrqRow(irq);
  if (row == nullptr) RefuseCommandLine(Message::IrqNotSupported);

  PortConfig.IoBase = static_cast<uint16_t>(ioBase);
  PortConfig.Irq = row->irq;
  PortConfig.IrqVector = row->vector;
  PortConfig.MasterPriorityCommand = row->masterPriorityCommand;
  if (row->slavePriorityCommand != NoSlaveCommand) PortConfig.SlavePriorityCommand = row->slavePriorityCommand;
  RunMode = ReceiveMode;
}

void TakeSendSequence(const Text& argument) {
  TextAssign(SendSequence, argument);
  TextTruncate(SendSequence, SendSequenceCapacity);
  RunMode = SendMode;
}

}  // namespace

uint16_t TextToNumber(const Text& text, int32_t& value) {
  value = 0;
  uint16_t at = 0;  // counted from 0; the error position is at + 1
  const uint16_t length = text.length;
  while (at < length && text.chars[at] == Blank) ++at;

  bool negative = false;
  if (at < length && (text.chars[at] == PlusSign || text.chars[at] == MinusSign)) {
    negative = text.chars[at] == MinusSign;
    ++at;
  }

  uint32_t magnitude = 0;
  if (at < length && text.chars[at] == HexMark) {
    ++at;
    if (at >= length) return static_cast<uint16_t>(at + 1);
    for (; at < length; ++at) {
      uint8_t digit = HexDigitValue(text.chars[at]);
      if (digit > 0xF || (magnitude & HexTopNibble) != 0) return static_cast<uint16_t>(at + 1);
      magnitude = (magnitude << 4) | digit;
    }
  } else {
    if (at >= length) return static_cast<uint16_t>(at + 1);
    for (; at < length; ++at) {
      uint8_t c = text.chars[at];
      if (!IsDecimalDigit(c)) return static_cast<uint16_t>(at + 1);
      uint32_t digit = static_cast<uint32_t>(c - '0');
      if (magnitude > (HighestDecimalMagnitude - digit) / 10) return static_cast<uint16_t>(at + 1);
      magnitude = magnitude * 10 + digit;
    }
  }
  // Eight hexadecimal digits are a signed 32-bit pattern: $FFFFFFFF is -1.
  if (negative) magnitude = 0u - magnitude;
  value = static_cast<int32_t>(magnitude);
  return 0;
}

void ParseCommandLine() {
  RunMode = NoPortMode;
  RepeatLockPeriod = DefaultRepeatLockTicks;
  PrinterEcho = 0;
  uint8_t PositionalCount = 0;

  const uint16_t count = ArgumentCount();
  if (count == 0) RefuseCommandLine(Message::NoParameters);

  for (uint16_t n = 1; n <= count; ++n) {
    GetArgument(static_cast<uint8_t>(n), Argument);
    if (Argument.length > 0 && Argument.chars[0] == SwitchMark) {
      TakeSwitch(Argument);
      continue;
    }
    if (PositionalCount == 0)
      TakePortArgument(Argument);
    else if (PositionalCount == 1)
      TakeSendSequence(Argument);
    if (PositionalCount < 2) ++PositionalCount;  // later ones are ignored
  }
}
