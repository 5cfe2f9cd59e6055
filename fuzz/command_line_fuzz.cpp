// The command line: the input is the program's arguments, separated by 00h bytes. Every
// argument list either ends the program with exit code 1 or leaves run settings that the
// rest of the program can rely on, without a single port access; each argument also goes
// through TextToNumber, which must agree with a plain conversion of its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "hardware/port_config.h"
#include "pc/station/machine_api.h"
#include "platform/pic.h"
#include "program/command_line.h"
#include "program/program_image.h"
#include "program/run_settings.h"
#include "text/text.h"
#include "text/text_to_number.h"

namespace {

// Splits the input into arguments, compares two number conversions on each, then starts a virtual
// machine with the same list and runs the parser on it. The checks after the parse run whether it
// returned or threw ProgramExit, and they read its result from the globals RunSettings and
// PortConfig.
constexpr size_t MostArguments = 64;
constexpr uint16_t TicksPerLockSecond = 18;
// 3640 * 18 is 65,520 and still fits 16 bits; 3641 seconds would be 65,538 and would not.
constexpr uint16_t LongestRepeatLock = 3640 * TicksPerLockSecond;
constexpr int CommandLineError = 1;

// errorAt 0 means the whole text converted; with any other position the value is 0.
struct Conversion {
  uint16_t errorAt;
  int32_t value;
};

// Blanks, a sign, "$" for hexadecimal, then digits only; a decimal magnitude of 31 bits, a
// hexadecimal one of 32 (a signed pattern). The error position counts from 1.
Conversion PlainConversion(const Text& text) {
  const size_t n = text.length;
  size_t i = 0;
  while (i < n && text.chars[i] == ' ') ++i;
  bool negative = false;
  // Only one sign is taken: in "--5" the second one reaches the digit loop and gives error
  // position 2.
  if (i < n && (text.chars[i] == '+' || text.chars[i] == '-')) negative = text.chars[i++] == '-';
  const bool hex = i < n && text.chars[i] == '$';
  if (hex) ++i;
  // Text that ends before its first digit fails one past its end: empty text at 1, "-$" at 3.
  if (i >= n) return {static_cast<uint16_t>(i + 1), 0};
  // The decimal limit ignores the sign, so "-2147483648" fails at position 11, its last digit.
  const uint64_t base = hex ? 16 : 10, limit = hex ? 0xFFFFFFFFull : 0x7FFFFFFFull;
  uint64_t magnitude = 0;
  for (; i < n; ++i) {
    const uint8_t c = text.chars[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return {static_cast<uint16_t>(i + 1), 0};
    magnitude = magnitude * base + static_cast<uint64_t>(digit);
    // Testing after each digit keeps the magnitude within 32 bits before the next multiplication,
    // so 64 bits cannot overflow.
    if (magnitude > limit) return {static_cast<uint16_t>(i + 1), 0};
  }
  // Negation wraps modulo 2^32: "$FFFFFFFF" and "-$1" both give -1, and "-$FFFFFFFF" gives 1.
  const uint64_t pattern = negative ? (0 - magnitude) & 0xFFFFFFFFull : magnitude;
  return {0, static_cast<int32_t>(static_cast<uint32_t>(pattern))};
}

void CheckConversion(const std::string& argument) {
  Text text;
  TextClear(text);
  TextAppendBytes(text, reinterpret_cast<const uint8_t*>(argument.data()), argument.size());
  // A start value other than 0 exposes a failed conversion that leaves the value untouched, since
  // the plain one gives 0.
  int32_t value = 77;
  const uint16_t errorAt = TextToNumber(text, value);
  const Conversion plain = PlainConversion(text);
  FUZZ_CHECK(errorAt == plain.errorAt, "TextToNumber's error position");
  FUZZ_CHECK(value == plain.value, "TextToNumber's value");
}

std::vector<std::string> Arguments(const uint8_t* data, size_t size) {
  // Starting with one empty string makes empty input a single empty argument; two zero bytes in a
  // row likewise yield an empty one.
  std::vector<std::string> arguments(1);
  for (size_t i = 0; i < size && arguments.size() <= MostArguments; ++i) {
    if (data[i] == 0) arguments.emplace_back();
    else arguments.back().push_back(static_cast<char>(data[i]));
  }
  // The 64th separator opens a 65th argument, which ends the loop and is dropped here; the bytes
  // after it are ignored.
  if (arguments.size() > MostArguments) arguments.resize(MostArguments);
  return arguments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> arguments = Arguments(data, size);
  for (const std::string& argument : arguments) CheckConversion(argument);

  pc::MachineOptions options;
  options.captureConsole = true;
  pc::PowerOn(options, arguments);
  ResetProgramImage();
  bool ended = false;
  try {
    ParseCommandLine();
  } catch (const pc::ProgramExit& exit) {
    FUZZ_CHECK(exit.code == CommandLineError, "the command line ends the program only with exit code 1");
    ended = true;
  }
  FUZZ_CHECK(pc::PortLog().empty(), "the command line touches no port");
  const RunSettingSet& settings = RunSettings;
  FUZZ_CHECK(settings.RunMode == ReceiveMode || settings.RunMode == SendMode || settings.RunMode == NoPortMode,
             "a known run mode");
  // This holds one way only: a parse without an error may also leave NoPortMode.
  if (ended) FUZZ_CHECK(settings.RunMode == NoPortMode, "an error leaves no port to run on");
  FUZZ_CHECK(settings.RepeatLockPeriod % TicksPerLockSecond == 0 && settings.RepeatLockPeriod <= LongestRepeatLock,
             "the repeat lock is whole seconds up to 3640");
  FUZZ_CHECK(settings.PrinterEcho == 0 || settings.PrinterEcho == 1, "printer echo on or off");
  FUZZ_CHECK(settings.SendSequence.length <= SendSequenceCapacity, "the sequence to send fits its capacity");
  if (settings.RunMode == SendMode) FUZZ_CHECK(settings.SendSequence.length > 0, "send mode has a sequence");
  if (settings.RunMode != NoPortMode) {
    const IrqLine* line = FindIrqLine(PortConfig.Irq);
    // A failed check aborts, so the line is not null where it is dereferenced next.
    FUZZ_CHECK(line != nullptr, "a port on a supported interrupt line");
    FUZZ_CHECK(PortConfig.IrqVector == line->vector && PortConfig.MasterPriorityCommand == line->masterPriorityCommand &&
                   PortConfig.SlavePriorityCommand == line->slavePriorityCommand,
               "the port's vector and priority commands are its line's");
  }
  pc::PowerOff();
  return 0;
}
