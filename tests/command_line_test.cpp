// The command line: what each argument list leaves in the run settings, which messages
// it shows, when it ends the program with exit code 1, and the number conversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "program/command_line.h"
#include "text/text_to_number.h"
#include "program/message_catalogue.h"
#include "program/program_image.h"
#include "program/run_settings.h"
#include "hardware/serial_port.h"
#include "pc/station/machine_api.h"
#include "tests/support/host_files.h"
#include "tests/support/command_line_table.h"
#include "tests/support/messages_shown.h"

using testing_support::AsString;
using testing_support::MakeText;

namespace {

using testing_support::MessagesShown;
using testing_support::SettingsCase;
using testing_support::SettingsCases;

// ---- TextToNumber ----------------------------------------------------------------------

struct NumberCase {
  std::string text;
  int32_t value;
  uint16_t errorAt;  // 0 on success
};

// Error positions count from 1 and include blanks, sign and $, so "$3g8" fails at 3. An overflow
// is reported at the digit that no longer fits. The decimal magnitude is limited to 2147483647
// before the sign counts, so "-2147483648" fails at 11, while hexadecimal may fill all 32 bits:
// $FFFFFFFF is -1.
const NumberCase NumberCases[] = {
    // decimal, signs, leading blanks
    {"0", 0, 0},
    {"1016", 1016, 0},
    {"04", 4, 0},
    {"+4", 4, 0},
    {"-4", -4, 0},
    {"-0", 0, 0},
    {"   12", 12, 0},
    {" -7", -7, 0},
    {"2147483647", 2147483647, 0},
    {"-2147483647", -2147483647, 0},
    // hexadecimal
    {"$3f8", 0x3F8, 0},
    {"$3F8", 0x3F8, 0},
    {"$aBcD", 0xABCD, 0},
    {"-$10", -16, 0},
    {"+$ff", 255, 0},
    {"  $1E", 30, 0},
    {"$7FFFFFFF", 2147483647, 0},
    {"$80000000", INT32_MIN, 0},
    {"$FFFFFFFF", -1, 0},
    {"$000000001", 1, 0},  // a leading zero needs no bit
    // nothing to convert: the position is one past the end
    {"", 0, 1},
    {"   ", 0, 4},
    {"+", 0, 2},
    {"-", 0, 2},
    {"$", 0, 2},
    {"+$", 0, 3},
    {" -$", 0, 4},
    // a character that does not belong, where it stands
    {"12 ", 0, 3},
    {"1 2", 0, 2},
    {"x", 0, 1},
    {"0x3f8", 0, 2},
    {"3f8", 0, 2},
    {"$3g8", 0, 3},
    {"--4", 0, 2},
    {"+-4", 0, 2},
    {"$-1", 0, 2},
    {"$ 1", 0, 2},
    {"4,5", 0, 2},
    {"\t5", 0, 1},  // only the blank is skipped
    {"\xE4", 0, 1},
    {"5\xFF", 0, 2},
    // too big for 32 bits
    {"2147483648", 0, 10},
    {"-2147483648", 0, 11},
    {"99999999999", 0, 10},
    {"$100000000", 0, 10},
    {"$123456789", 0, 10},
};

TEST(TextToNumber, ConvertsOrGivesTheErrorPosition) {
  for (const NumberCase& c : NumberCases) {
    // No case expects 77, so a conversion that fails without setting the value to 0 is noticed.
    int32_t value = 77;
    const uint16_t errorAt = TextToNumber(MakeText(c.text), value);
    EXPECT_EQ(errorAt, c.errorAt) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
}

// Ten ones make 1111111111, which still fits 32 bits; the eleventh does not. The 254 zeros show
// that the value overflows and not the number of digits, and the x behind 254 blanks that the
// position is right up to the last character of a full Text.
TEST(TextToNumber, AFullLengthTextOfDigitsOverflowsAtItsEleventhDigit) {
  int32_t value = 77;
  EXPECT_EQ(TextToNumber(MakeText(std::string(255, '1')), value), 11u);
  EXPECT_EQ(value, 0);
  std::string zerosThenNine(254, '0');
  zerosThenNine += '9';
  EXPECT_EQ(TextToNumber(MakeText(zerosThenNine), value), 0u);
  EXPECT_EQ(value, 9);
  std::string blanksThenX(254, ' ');
  blanksThenX += 'x';
  EXPECT_EQ(TextToNumber(MakeText(blanksThenX), value), 255u);
}

// ---- ParseCommandLine ------------------------------------------------------------------

struct Parsed {
  std::optional<int> exitCode;  // set when the program was ended
  std::string console;
  bool portsTouched;
};

// A fresh program on a fresh machine: the globals as at program start, with poison where
// the command line must write its own starting value.
Parsed Parse(const std::vector<std::string>& arguments) {
  ResetProgramImage();
  // These values go in after ResetProgramImage, which would overwrite them.
  RunSettings.RunMode = 0xEE;
  RunSettings.RepeatLockPeriod = 0xBEEF;
  RunSettings.PrinterEcho = 0xEE;
  RunSettings.SendSequence = MakeText("untouched");
  pc::MachineOptions options;
  options.captureConsole = true;
  pc::PowerOn(options, arguments);
  Parsed parsed;
  // On the virtual PC the program's end arrives as an exception, so the test survives it and can
  // look at the settings. Without one, exitCode stays empty.
  try {
    ParseCommandLine();
  } catch (const pc::ProgramExit& exit) {
    parsed.exitCode = exit.code;
  }
  // Console and port log are taken before the machine is switched off. RunSettings and PortConfig
  // are globals and stay as the parser left them, for the caller to check.
  parsed.console = pc::ConsoleBytes();
  parsed.portsTouched = !pc::PortLog().empty();
  pc::PowerOff();
  return parsed;
}


// Labels a case in failure messages. An argument of 255 characters is shown by its first 24 and
// "...(255)".
std::string Describe(const std::vector<std::string>& arguments) {
  std::string out = "{";
  for (const std::string& a : arguments) {
    out += " \"" + testing_support::PrintableBytes(a.substr(0, 24));
    if (a.size() > 24) out += "...(" + std::to_string(a.size()) + ")";
    out += "\"";
  }
  return out + " }";
}

TEST(ParseCommandLine, FillsTheRunSettingsOrRefusesTheCommandLine) {
  for (const SettingsCase& c : SettingsCases) {
    SCOPED_TRACE(Describe(c.arguments));
    const std::string expectedConsole = MessagesShown(c.messages);
    const Parsed parsed = Parse(c.arguments);
    EXPECT_EQ(parsed.exitCode, c.exitCode);
    EXPECT_EQ(parsed.console, expectedConsole);
    // Parsing only fills in settings: no port may be read or written, whether the command line is
    // accepted or refused.
    EXPECT_FALSE(parsed.portsTouched);
    EXPECT_EQ(RunSettings.RunMode, c.runMode);
    EXPECT_EQ(RunSettings.RepeatLockPeriod, c.repeatLock);
    EXPECT_EQ(RunSettings.PrinterEcho, c.printerEcho);
    // A row without a port or a sequence makes no claim about them, so those globals are not
    // compared.
    if (c.port) {
      EXPECT_EQ(PortConfig.IoBase, c.port->ioBase);
      EXPECT_EQ(PortConfig.Irq, c.port->irq);
      EXPECT_EQ(PortConfig.IrqVector, c.port->vector);
      EXPECT_EQ(PortConfig.MasterPriorityCommand, c.port->master);
      EXPECT_EQ(PortConfig.SlavePriorityCommand, c.port->slave);
    }
    if (c.sequence) {
      EXPECT_EQ(AsString(RunSettings.SendSequence), *c.sequence);
    }
  }
}

// 65536 is one more than a 16-bit address can hold; the other three have a good address and a
// refused IRQ. IoBase must be 0 for those as well, so nothing may be stored until both halves have
// been accepted.
TEST(ParseCommandLine, ARefusedPortLeavesThePortSettingsAsTheProgramStarted) {
  for (const char* refused : {"65536,4", "$3f8,6", "$3f8,x", "$3f8,-9"}) {
    const Parsed parsed = Parse({refused});
    EXPECT_EQ(parsed.exitCode, 1) << refused;
    EXPECT_EQ(PortConfig.IoBase, 0) << refused;
    EXPECT_EQ(PortConfig.Irq, 0) << refused;
    EXPECT_EQ(PortConfig.IrqVector, 0) << refused;
    EXPECT_EQ(PortConfig.SlavePriorityCommand, 0) << refused;
  }
}

TEST(ParseCommandLine, ManyArgumentsTakeOnlyThePortAndTheSequence) {
  std::vector<std::string> arguments = {"$2f8,3", "11111"};
  // Even turns add "$3f8,6", which ends the program when it is the port argument but must be
  // passed over once port and sequence are taken. Odd turns add /D, which still counts at any
  // place. The 302 arguments are also more than a byte can count.
  for (int i = 0; i < 300; ++i) arguments.push_back(i % 2 ? "/D" : "$3f8,6");
  const Parsed parsed = Parse(arguments);
  EXPECT_EQ(parsed.exitCode, std::nullopt);
  EXPECT_EQ(parsed.console, "");
  EXPECT_EQ(RunSettings.RunMode, SendMode);
  EXPECT_EQ(PortConfig.IoBase, 0x2F8);
  EXPECT_EQ(RunSettings.PrinterEcho, 1);
  EXPECT_EQ(AsString(RunSettings.SendSequence), "11111");
}

}  // namespace
