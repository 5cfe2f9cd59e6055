/*
 * Holds command lines and their expected outcome as plain data, and turns raw argument bytes into
 * readable text for test messages. A row lists its values in the field order of SettingsCase, so a
 * field added in the middle shifts those after it. Empty braces mean no exit code, no messages, or
 * a port or sequence that is not checked, depending on their place. The helper constants come
 * first because objects in one source file are initialised in order of definition, and the table
 * copies them while it is built.
 */
#include "tests/support/command_line_table.h"

#include <cstdio>

#include "program/message_catalogue.h"
#include "program/run_settings.h"

namespace testing_support {
namespace {
// The expected port for most rows. Its values follow the pattern of the other rows with IRQ 2 to
// 7: the vector is 8 + irq and the master value 0xBF + irq, so IRQ 4 gives 0x0C and 0xC3 with a
// slave value of 0. IRQ 9 breaks the pattern and has a slave value.
constexpr Port Com1{0x3F8, 4, 0x0C, 0xC3, 0x00};
// Longer than the 32 characters a sequence is expected to keep. The digits vary, so the expected
// text, three runs of 0 to 9 and then 01, shows that the front is kept.
const std::string Forty = "0123456789012345678901234567890123456789";
// Parentheses choose the constructor that repeats a character 300 times; braces would be taken as
// a list of two characters. The row using it expects 32 ones.
const std::string Long300(300, '1');
}  // namespace

// The repeat lock is expected to be 18 times the /P number: /P30 gives 540, and 3640 is the
// largest accepted because 3641 * 18 = 65538 exceeds 16 bits. It is 36 without /P and also after a
// bad one, even if a good one came before. IRQs 260 and 65540 are there because they would turn
// into 4 if cut to 8 or 16 bits. Bytes such as 0x01 and 0x1F split an argument as a blank would.
// The literal after \x01 is split in two since a hex escape swallows every hex digit that follows.
const std::vector<SettingsCase> SettingsCases = {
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

// A backslash is printable and passes unchanged, so the result is for reading and cannot be turned
// back into bytes with certainty. The loop takes unsigned bytes; a negative char would print as a
// long run of F digits.
std::string PrintableBytes(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      // Each escape takes four characters and a terminator, which fits in eight: byte 0x09 becomes
      // \x09, with the leading zero kept by %02X.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace testing_support
