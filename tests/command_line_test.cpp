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
#include "program/run_settings.h"
#include "hardware/serial_port.h"
#include "pc/machine/machine.h"
#include "tests/support/host_files.h"
#include "tests/support/messages_shown.h"

using testing_support::AsString;
using testing_support::MakeText;

namespace {

using testing_support::MessagesShown;

// ---- TextToNumber ----------------------------------------------------------------------

struct NumberCase {
  std::string text;
  int32_t value;
  uint16_t errorAt;  // 0 on success
};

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
    int32_t value = 77;
    const uint16_t errorAt = TextToNumber(MakeText(c.text), value);
    EXPECT_EQ(errorAt, c.errorAt) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
}

TEST(TextToNumber, AFullLengthTextOfDigitsOverflowsAtItsEleventhDigit) {
  int32_t value = 77;
  EXPECT_EQ(TextToNumber(MakeText(std::string(255, '1')), value), 11u);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(TextToNumber(MakeText(std::string(254, '0') + "9"), value), 0u);
  EXPECT_EQ(value, 9);
  EXPECT_EQ(TextToNumber(MakeText(std::string(254, ' ') + "x"), value), 255u);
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
  PortConfig = PortSettings{};
  RunSettings.RunMode = 0xEE;
  RunSettings.RepeatLockPeriod = 0xBEEF;
  RunSettings.PrinterEcho = 0xEE;
  RunSettings.SendSequence = MakeText("untouched");
  pc::MachineOptions options;
  options.captureConsole = true;
  pc::PowerOn(options, arguments);
  Parsed parsed;
  try {
    ParseCommandLine();
  } catch (const pc::ProgramExit& exit) {
    parsed.exitCode = exit.code;
  }
  parsed.console = pc::ConsoleBytes();
  parsed.portsTouched = !pc::PortLog().empty();
  pc::PowerOff();
  return parsed;
}

struct Port {
  uint16_t ioBase;
  uint8_t irq, vector, master, slave;
};
constexpr Port Com1{0x3F8, 4, 0x0C, 0xC3, 0x00};

struct SettingsCase {
  std::vector<std::string> arguments;
  std::optional<int> exitCode;
  std::vector<uint8_t> messages;
  uint8_t runMode;
  std::optional<Port> port;  // checked when set
  uint16_t repeatLock;
  uint8_t printerEcho;
  std::optional<std::string> sequence;  // checked when set
};

const std::string Forty = "0123456789012345678901234567890123456789";
const std::string Long300(300, '1');

const SettingsCase SettingsCases[] = {
    // the port argument and the IRQ table
    {{"$3f8,4"}, {}, {}, ReceiveMode, Com1, 36, 0, {}},
    {{"1016,4"}, {}, {}, ReceiveMode, Com1, 36, 0, {}},
    {{"+1016,+4"}, {}, {}, ReceiveMode, Com1, 36, 0, {}},
    {{"$3f8,04"}, {}, {}, ReceiveMode, Com1, 36, 0, {}},
    {{"$3F8,$4"}, {}, {}, ReceiveMode, Com1, 36, 0, {}},
    {{"$3f8,2"}, {}, {}, ReceiveMode, Port{0x3F8, 2, 0x0A, 0xC1, 0}, 36, 0, {}},
    {{"$2F8,3", "04731"}, {}, {}, SendMode, Port{0x2F8, 3, 0x0B, 0xC2, 0}, 36, 0, "04731"},
    {{"$3e8,5"}, {}, {}, ReceiveMode, Port{0x3E8, 5, 0x0D, 0xC4, 0}, 36, 0, {}},
    {{"$2e8,7"}, {}, {}, ReceiveMode, Port{0x2E8, 7, 0x0F, 0xC6, 0}, 36, 0, {}},
    {{"$3f8,9"}, {}, {}, ReceiveMode, Port{0x3F8, 9, 0x71, 0xC1, 0xC0}, 36, 0, {}},
    {{"$3f8,$9"}, {}, {}, ReceiveMode, Port{0x3F8, 9, 0x71, 0xC1, 0xC0}, 36, 0, {}},
    {{"0,4"}, {}, {}, ReceiveMode, Port{0, 4, 0x0C, 0xC3, 0}, 36, 0, {}},
    {{"65535,4"}, {}, {}, ReceiveMode, Port{0xFFFF, 4, 0x0C, 0xC3, 0}, 36, 0, {}},
    {{"$FFFF,4"}, {}, {}, ReceiveMode, Port{0xFFFF, 4, 0x0C, 0xC3, 0}, 36, 0, {}},
    // errors in the port argument
    {{}, 1, {Message::NoParameters}, NoPortMode, {}, 36, 0, {}},
    {{"$3f8", "4"}, 1, {Message::IrqMissing}, NoPortMode, {}, 36, 0, {}},
    {{"12345", "$3f8,4"}, 1, {Message::IrqMissing}, NoPortMode, {}, 36, 0, {}},
    {{",4"}, 1, {Message::BadIoAddress}, NoPortMode, {}, 36, 0, {}},
    {{"0x3f8,4"}, 1, {Message::BadIoAddress}, NoPortMode, {}, 36, 0, {}},
    {{"$3f8,"}, 1, {Message::BadIrq}, NoPortMode, {}, 36, 0, {}},
    {{"$3f8,4,5"}, 1, {Message::BadIrq}, NoPortMode, {}, 36, 0, {}},
    {{"$3f8,x"}, 1, {Message::BadIrq}, NoPortMode, {}, 36, 0, {}},
    {{"$3f8,6"}, 1, {Message::IrqNotSupported}, NoPortMode, {}, 36, 0, {}},
    // an I/O base that converts but does not fit 16 bits
    {{"65536,4"}, 1, {Message::BadIoAddress}, NoPortMode, {}, 36, 0, {}},
    {{"$10000,4"}, 1, {Message::BadIoAddress}, NoPortMode, {}, 36, 0, {}},
    {{"-1,4"}, 1, {Message::BadIoAddress}, NoPortMode, {}, 36, 0, {}},
    {{"-$3f8,4"}, 1, {Message::BadIoAddress}, NoPortMode, {}, 36, 0, {}},
    {{"$FFFFFFFF,4"}, 1, {Message::BadIoAddress}, NoPortMode, {}, 36, 0, {}},
    // an IRQ outside the table, whatever its size or sign
    {{"$3f8,0"}, 1, {Message::IrqNotSupported}, NoPortMode, {}, 36, 0, {}},
    {{"$3f8,8"}, 1, {Message::IrqNotSupported}, NoPortMode, {}, 36, 0, {}},
    {{"$3f8,-4"}, 1, {Message::IrqNotSupported}, NoPortMode, {}, 36, 0, {}},
    {{"$3f8,260"}, 1, {Message::IrqNotSupported}, NoPortMode, {}, 36, 0, {}},
    {{"$3f8,$104"}, 1, {Message::IrqNotSupported}, NoPortMode, {}, 36, 0, {}},
    {{"$3f8,65540"}, 1, {Message::IrqNotSupported}, NoPortMode, {}, 36, 0, {}},
    {{"$3f8,$FFFFFFFF"}, 1, {Message::IrqNotSupported}, NoPortMode, {}, 36, 0, {}},
    {{"$3f8,2147483647"}, 1, {Message::IrqNotSupported}, NoPortMode, {}, 36, 0, {}},
    // numbers too big for 32 bits do not convert at all
    {{"99999999999,4"}, 1, {Message::BadIoAddress}, NoPortMode, {}, 36, 0, {}},
    {{"$3f8,99999999999"}, 1, {Message::BadIrq}, NoPortMode, {}, 36, 0, {}},
    // /P
    {{"$3f8,4", "/p30"}, {}, {}, ReceiveMode, Com1, 540, 0, {}},
    {{"$3f8,4", "/P$1E"}, {}, {}, ReceiveMode, Com1, 540, 0, {}},
    {{"$3f8,4", "/P0"}, {}, {}, ReceiveMode, Com1, 0, 0, {}},
    {{"$3f8,4", "/P3640"}, {}, {}, ReceiveMode, Com1, 65520, 0, {}},
    {{"/P", "$3f8,4"}, {}, {Message::BadRepeatLock}, ReceiveMode, Com1, 36, 0, {}},
    {{"$3f8,4", "/Pabc"}, {}, {Message::BadRepeatLock}, ReceiveMode, Com1, 36, 0, {}},
    {{"$3f8,4", "/P30s"}, {}, {Message::BadRepeatLock}, ReceiveMode, Com1, 36, 0, {}},
    {{"$3f8,4", "/P3641"}, {}, {Message::BadRepeatLock}, ReceiveMode, Com1, 36, 0, {}},
    {{"$3f8,4", "/P65535"}, {}, {Message::BadRepeatLock}, ReceiveMode, Com1, 36, 0, {}},
    {{"$3f8,4", "/P-1"}, {}, {Message::BadRepeatLock}, ReceiveMode, Com1, 36, 0, {}},
    {{"$3f8,4", "/P$FFFFFFFF"}, {}, {Message::BadRepeatLock}, ReceiveMode, Com1, 36, 0, {}},
    {{"$3f8,4", "/P99999999999"}, {}, {Message::BadRepeatLock}, ReceiveMode, Com1, 36, 0, {}},
    {{"/P10", "/P20", "$3f8,4"}, {}, {}, ReceiveMode, Com1, 360, 0, {}},
    {{"/P10", "/Px", "$3f8,4"}, {}, {Message::BadRepeatLock}, ReceiveMode, Com1, 36, 0, {}},
    {{"/P30"}, {}, {}, NoPortMode, {}, 540, 0, {}},
    // /D, /H, /? and the switches that are ignored
    {{"/D", "$3f8,4"}, {}, {}, ReceiveMode, Com1, 36, 1, {}},
    {{"$3f8,4", "/druck"}, {}, {}, ReceiveMode, Com1, 36, 1, {}},
    {{"/X", "$3f8,4", "/"}, {}, {}, ReceiveMode, Com1, 36, 0, {}},
    {{"/h", "$3f8,4"}, {}, {Message::ConverterDiagram}, ReceiveMode, Com1, 36, 0, {}},
    {{"/?", "/h"}, {}, {Message::Usage, Message::ConverterDiagram}, NoPortMode, {}, 36, 0, {}},
    {{"/?", "$3f8,x"}, 1, {Message::Usage, Message::BadIrq}, NoPortMode, {}, 36, 0, {}},
    // an error ends parsing: later arguments have no effect, earlier ones have had theirs
    {{"/D", "/P5", "$3f8,6", "/h", "/P7"}, 1, {Message::IrqNotSupported}, NoPortMode, {}, 90, 1, {}},
    // the sequence argument
    {{"$3f8,4", "04731", "678"}, {}, {}, SendMode, Com1, 36, 0, "04731"},
    {{"$3f8,4", Forty}, {}, {}, SendMode, Com1, 36, 0, Forty.substr(0, 32)},
    {{"04731", "$3f8,4"}, 1, {Message::IrqMissing}, NoPortMode, {}, 36, 0, {}},
    {{"/D", "$3f8,4", "/P1", "12345", "/?"}, {}, {Message::Usage}, SendMode, Com1, 18, 1, "12345"},
    // arguments of any length and bytes
    {{"$3f8,4", Long300}, {}, {}, SendMode, Com1, 36, 0, std::string(32, '1')},
    {{"$" + std::string(290, '0') + "3f8,4"}, 1, {Message::IrqMissing}, NoPortMode, {}, 36, 0, {}},
    {{"$3f8,4" + std::string(294, 'x')}, 1, {Message::BadIrq}, NoPortMode, {}, 36, 0, {}},
    {{"$3f8,4", "/P" + std::string(297, '0') + "30"}, {}, {}, ReceiveMode, Com1, 0, 0, {}},
    {{"$3f8,4\x01" "04731\x1F"}, {}, {}, SendMode, Com1, 36, 0, "04731"},
    {{"\t$3f8,4\r\n"}, {}, {}, ReceiveMode, Com1, 36, 0, {}},
    {{"\x01\x02\x1F", ""}, 1, {Message::NoParameters}, NoPortMode, {}, 36, 0, {}},
    {{"\x7F"}, 1, {Message::IrqMissing}, NoPortMode, {}, 36, 0, {}},
    {{"\xFF\xFE,4"}, 1, {Message::BadIoAddress}, NoPortMode, {}, 36, 0, {}},
    {{"$3f8,\x84"}, 1, {Message::BadIrq}, NoPortMode, {}, 36, 0, {}},
    {{"/\xE4", "/\xFF\xFF", "$3f8,4", "\x84\x94\x81\xFF"}, {}, {}, SendMode, Com1, 36, 0, "\x84\x94\x81\xFF"},
    {{"/\x01h", "$3f8,4"}, 1, {Message::IrqMissing}, NoPortMode, {}, 36, 0, {}},  // a lone slash, then "h"
};

std::string Describe(const std::vector<std::string>& arguments) {
  std::string out = "{";
  for (const std::string& a : arguments) {
    out += " \"";
    for (unsigned char c : a.substr(0, 24)) {
      if (c >= 0x20 && c < 0x7F) {
        out.push_back(static_cast<char>(c));
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
      }
    }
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
    EXPECT_FALSE(parsed.portsTouched);
    EXPECT_EQ(RunSettings.RunMode, c.runMode);
    EXPECT_EQ(RunSettings.RepeatLockPeriod, c.repeatLock);
    EXPECT_EQ(RunSettings.PrinterEcho, c.printerEcho);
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
