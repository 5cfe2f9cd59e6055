/*
 * Walks the arguments once, left to right, and leaves the outcome in RunSettings and PortConfig.
 * An argument beginning with a slash is a switch and may stand anywhere; of the others the first
 * gives the port and the second the sequence to send. A port argument alone selects receiving, a
 * sequence after it changes that to sending, and switches alone leave NoPortMode. A bad port
 * argument ends the program, while a bad repeat lock warns and falls back to the default.
 */
#include "program/command_line.h"

#include "hardware/port_config.h"
#include "platform/pic.h"
#include "platform/platform.h"
#include "program/message_catalogue.h"
#include "program/run_settings.h"
#include "text/characters.h"
#include "text/text_to_number.h"

namespace {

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

static_assert(ArgumentCapacity <= TextCapacity, "an argument fits a text");
Text Argument;
Text Piece;

[[noreturn]] void RefuseCommandLine(uint8_t message) {
  ShowMessage(message);
  ExitProgram(CommandLineErrorExit);
}

// Characters [first, last) of `from`, counted from 0.
void CopyPiece(const Text& from, uint8_t first, uint8_t last, Text& into) {
  TextClear(into);
  // An empty range, as behind the comma in "$3f8,", leaves the text cleared; the test also keeps a
  // reversed range from becoming a huge size_t.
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

void TakeRepeatLock(const Text& argument) {
  CopyPiece(argument, 2, argument.length, Piece);  // behind "/P"
  int32_t seconds = 0;
  if (TextToNumber(Piece, seconds) != 0 || seconds < 0 || seconds > HighestRepeatLockSeconds) {
    ShowMessage(Message::BadRepeatLock);
    RunSettings.RepeatLockPeriod = DefaultRepeatLockTicks;
    return;
  }
  // "/P30" gives 30 * 18 = 540 ticks; 3641 seconds would give 65538 and wrap to 2, hence the range
  // test above.
  RunSettings.RepeatLockPeriod = static_cast<uint16_t>(seconds * TicksPerLockSecond);
}

void TakeSwitch(const Text& argument) {
  if (argument.length < 2) return;  // a lone slash
  // The second character alone decides, so "/help" shows the converter diagram and not the usage.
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
      RunSettings.PrinterEcho = 1;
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
  // In "$3f8,4" the comma is at 4, so this takes the range from 5 to 6, "4"; a second comma would
  // stay in the piece.
  CopyPiece(argument, static_cast<uint8_t>(comma + 1), argument.length, Piece);
  if (TextToNumber(Piece, irq) != 0) RefuseCommandLine(Message::BadIrq);

  const IrqLine* row = FindIrqLine(irq);
  if (row == nullptr) RefuseCommandLine(Message::IrqNotSupported);

  // Stored after the last check, so a refused argument leaves PortConfig untouched.
  PortConfig.IoBase = static_cast<uint16_t>(ioBase);
  PortConfig.Irq = row->irq;
  PortConfig.IrqVector = row->vector;
  PortConfig.MasterPriorityCommand = row->masterPriorityCommand;
  // For a row without a slave command the field keeps its earlier value.
  if (row->slavePriorityCommand != NoSlaveCommand) PortConfig.SlavePriorityCommand = row->slavePriorityCommand;
  RunSettings.RunMode = ReceiveMode;
}

void TakeSendSequence(const Text& argument) {
  TextAssign(RunSettings.SendSequence, argument);
  TextTruncate(RunSettings.SendSequence, SendSequenceCapacity);
  RunSettings.RunMode = SendMode;
}

}  // namespace

void ParseCommandLine() {
  RunSettings.RunMode = NoPortMode;
  RunSettings.RepeatLockPeriod = DefaultRepeatLockTicks;
  RunSettings.PrinterEcho = 0;
  uint8_t PositionalCount = 0;

  const uint16_t count = ArgumentCount();
  if (count == 0) RefuseCommandLine(Message::NoParameters);

  for (uint16_t n = 1; n <= count; ++n) {
    Argument.length = GetArgument(static_cast<uint8_t>(n), Argument.chars);
    if (Argument.length > 0 && Argument.chars[0] == SwitchMark) {
      TakeSwitch(Argument);
      continue;
    }
    if (PositionalCount == 0)
      TakePortArgument(Argument);
    else if (PositionalCount == 1)
      TakeSendSequence(Argument);
    // Held at 2, so a long list cannot wrap the byte to 0 and have a later argument taken for the
    // port.
    if (PositionalCount < 2) ++PositionalCount;  // later ones are ignored
  }
}
