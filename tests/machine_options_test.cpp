// The virtual PC's own options: what each sets, what is refused, and how the program
// reports a refusal (one line on standard error, exit code 2, never a crash).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <filesystem>

#include "pc/station/machine_options.h"
#include "tests/support/command_line_table.h"
#include "tests/support/host_files.h"
#include "tests/support/shell.h"

namespace {

// What one call of the parser gave. The tests look at `split` when ok is true and at `error` when
// it is false.
struct Split {
  bool ok;
  pc::CommandLineSplit split;
  std::string error;
};

Split ParseArgs(std::vector<std::string> args) {
  // The parser gets a command line as main does, with the program's name in front. args is the
  // function's own copy, so the caller's list is not changed.
  args.insert(args.begin(), "veska");
  std::vector<char*> argv;
  // The pointers lead into the strings of args. They are taken after the insert, which may move
  // the strings, and args lives until the parser has returned. No null pointer closes the list;
  // the length goes along as argc.
  for (std::string& a : args) argv.push_back(a.data());
  Split out;
  out.ok = pc::ParseMachineOptions(static_cast<int>(argv.size()), argv.data(), out.split, out.error);
  return out;
}

// Machine options, two program words and a lone -- are mixed in one call. The lone -- is dropped,
// and the word behind it reaches the program although it looks like an option.
TEST(MachineOptions, EachOptionSetsItsFieldAndTheRestIsTheProgramsCommandLine) {
  Split s = ParseArgs({"--modem", "2F8,3", "--audio", "in.flac", "--rate", "8000", "--tx-audio", "tx.wav",
                       "--speaker-audio", "sp.wav", "--trace", "t.txt", "--printer", "lpt.txt", "--lpt-exec", "relay \"$VESKA_LPT\"",
                       "--on-call", "notify \"$VESKA_CALL\"",
                       "--events", "events.jsonl", "--events-verbose",
                       "--start-time", "2024-03-04T09:07:30", "$2f8,3", "/D", "--", "--not-an-option-any-more"});
  ASSERT_TRUE(s.ok) << s.error;
  const pc::MachineOptions& o = s.split.options;
  EXPECT_EQ(o.modemBase, 0x2F8);
  EXPECT_EQ(o.modemIrq, 3);
  EXPECT_EQ(o.audioPath, "in.flac");
  EXPECT_EQ(o.rawAudioRate, 8000u);
  EXPECT_EQ(o.txAudioPath, "tx.wav");
  EXPECT_EQ(o.speakerAudioPath, "sp.wav");
  EXPECT_EQ(o.tracePath, "t.txt");
  EXPECT_EQ(o.printerPath, "lpt.txt");
  EXPECT_EQ(o.lptCommand, "relay \"$VESKA_LPT\"");
  EXPECT_EQ(o.callCommand, "notify \"$VESKA_CALL\"");
  EXPECT_EQ(o.eventsPath, "events.jsonl");
  EXPECT_TRUE(o.eventsVerbose);
  // The value is read through the optional below, so the test must stop here if there is none.
  ASSERT_TRUE(o.startTime.has_value());
  EXPECT_EQ(o.startTime->year, 2024);
  EXPECT_EQ(o.startTime->day, 4);
  EXPECT_EQ(o.startTime->minute, 7);
  EXPECT_EQ(o.startTime->second, 30);
  EXPECT_EQ(s.split.programArguments, (std::vector<std::string>{"$2f8,3", "/D", "--not-an-option-any-more"}));
  EXPECT_FALSE(s.split.showHelp);
}

// With -- in front, --audio is a plain word for the program, so the options keep the values they
// have when nothing is given.
TEST(MachineOptions, DoubleDashEndsTheOptionsAndDefaultsStand) {
  Split s = ParseArgs({"--", "--audio", "x"});
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(s.split.options.modemBase, 0x3F8);
  EXPECT_EQ(s.split.options.modemIrq, 4);
  EXPECT_EQ(s.split.options.rawAudioRate, 22050u);
  EXPECT_FALSE(s.split.options.startTime.has_value());
  EXPECT_EQ(s.split.options.eventsPath, "");
  EXPECT_FALSE(s.split.options.eventsVerbose);
  EXPECT_EQ(s.split.programArguments, (std::vector<std::string>{"--audio", "x"}));
}

// A word that begins with -- is a machine option wherever it stands; none goes to the
// program, which would send it as a call, unless a lone -- came before it.
TEST(MachineOptions, AMachineOptionIsTakenWhereverItStands) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> program;  // the program's own words
    std::string audio, trace;
  };
  // The first lone -- is taken away and ends the options; a second one is passed on, as in {"--",
  // "$3f8,4", "--"}. A single dash and -x do not begin with -- and stay the program's. Each case
  // needs at least two words, because the messages below read args[1].
  const Case cases[] = {
      {{"--trace", "t", "$3f8,4", "--audio", "calls.flac"}, {"$3f8,4"}, "calls.flac", "t"},
      {{"$3f8,4", "04731", "--trace", "t"}, {"$3f8,4", "04731"}, "", "t"},
      {{"/D", "--audio", "calls.flac", "$3f8,4", "/P30", "--trace", "t", "12345"},
       {"/D", "$3f8,4", "/P30", "12345"}, "calls.flac", "t"},
      {{"$3f8,4", "--", "--audio", "calls.flac"}, {"$3f8,4", "--audio", "calls.flac"}, "", ""},
      {{"--", "$3f8,4", "--"}, {"$3f8,4", "--"}, "", ""},
      {{"--audio", "calls.flac", "--", "--trace", "t"}, {"--trace", "t"}, "calls.flac", ""},
      // A value is taken as it stands, one that begins with -- too.
      {{"$3f8,4", "--trace", "--audio"}, {"$3f8,4"}, "", "--audio"},
      {{"$3f8,4", "-", "-x"}, {"$3f8,4", "-", "-x"}, "", ""},
  };
  for (const Case& c : cases) {
    Split s = ParseArgs(c.args);
    ASSERT_TRUE(s.ok) << c.args[0] << ": " << s.error;
    EXPECT_EQ(s.split.programArguments, c.program) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(s.split.options.audioPath, c.audio) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(s.split.options.tracePath, c.trace) << c.args[0] << " " << c.args[1];
  }
}

TEST(MachineOptions, AWrongMachineOptionAfterTheProgramsArgumentsIsRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // the whole message
  };
  // The errors cover a misspelt name, a value missing at the end of the line, a value out of range
  // and an option that lacks its partner. "---" counts as an option because it begins with --. The
  // wording is compared in full, so a change to a message must be made here as well.
  const Case cases[] = {
      {{"$3f8,4", "--audoi", "calls.flac"}, "unknown machine option '--audoi' (see --machine-help)"},
      {{"--trace", "t", "$3f8,4", "12345", "--ptt"}, "machine option --ptt needs a value"},
      {{"$3f8,4", "--rate", "100"}, "--rate wants a sample rate from 8000 to 384000 Hz; got '100'"},
      {{"$3f8,4", "---"}, "unknown machine option '---' (see --machine-help)"},
      {{"$3f8,4", "--events-verbose"}, "--events-verbose needs --events FILE or --mqtt URL"},
      {{"$3f8,4", "--console", "cp437"}, "--console wants dos or utf-8; got 'cp437'"},
  };
  for (const Case& c : cases) {
    Split s = ParseArgs(c.args);
    EXPECT_FALSE(s.ok) << c.error;
    EXPECT_EQ(s.error, c.error);
  }
}

// The choice does not depend on where the option stands: before the port or behind it gives the
// same result.
TEST(MachineOptions, TheConsoleIsTheDosBytesUnlessUtf8IsAskedFor) {
  EXPECT_EQ(ParseArgs({"$3f8,4"}).split.options.consoleText, pc::ConsoleText::DosBytes);
  EXPECT_EQ(ParseArgs({"--console", "dos", "$3f8,4"}).split.options.consoleText, pc::ConsoleText::DosBytes);
  EXPECT_EQ(ParseArgs({"$3f8,4", "--console", "utf-8"}).split.options.consoleText, pc::ConsoleText::Utf8Lines);
}

TEST(MachineOptions, HelpAndVersionAreAskedForByTheirWords) {
  struct Case {
    std::vector<std::string> args;
    bool usage, version;
  };
  // --help and --version count in either place, but -h counts only as the first word. Behind a
  // port it is the sequence to send, and behind a lone -- it is a program word like the rest.
  const Case cases[] = {
      {{"--help"}, true, false},
      {{"-h"}, true, false},
      {{"-h", "$3f8,4"}, true, false},
      {{"$3f8,4", "--help"}, true, false},
      {{"--version"}, false, true},
      {{"$3f8,4", "--version"}, false, true},
      {{"$3f8,4", "-h"}, false, false},  // the program's second word: its sequence
      {{"--", "-h"}, false, false},
      {{"--", "--help"}, false, false},
  };
  for (const Case& c : cases) {
    Split s = ParseArgs(c.args);
    ASSERT_TRUE(s.ok) << c.args[0] << ": " << s.error;
    EXPECT_EQ(s.split.showUsage, c.usage) << c.args[0] << " " << c.args.back();
    EXPECT_EQ(s.split.showVersion, c.version) << c.args[0] << " " << c.args.back();
    // showHelp is a flag apart from showUsage, and none of these words may set it.
    EXPECT_FALSE(s.split.showHelp) << c.args[0];
  }
}

// ---- Where the modem sits -----------------------------------------------------------------

TEST(MachineOptions, WithoutModemTheModemSitsAtTheProgramsPort) {
  struct Case {
    std::vector<std::string> args;
    uint16_t base;
    uint8_t irq;
  };
  // The first word that is no switch decides: {"12345", "$2f8,3"} gives no port, although a good
  // one follows. Decimal 760 is 2F8h. An explicit --modem wins wherever it stands, even if it
  // names COM1. A modem takes eight ports, so $1e would cover 1Eh-25h and meet the chip at 20h,
  // and $5c would reach 61h. $fffc would end at 10003h, while $fff8 ends exactly at FFFFh and is
  // accepted.
  const Case cases[] = {
      {{"$2f8,3"}, 0x2F8, 3},
      {{"$2F8,3", "04731"}, 0x2F8, 3},
      {{"760,3"}, 0x2F8, 3},  // decimal, as the program reads it
      {{"+$2e8,+5"}, 0x2E8, 5},
      {{"$3e8,$7"}, 0x3E8, 7},
      {{"$3f8,9"}, 0x3F8, 9},
      {{"$3f8,2"}, 0x3F8, 2},
      {{"/D", "/P30", "$2f8,3"}, 0x2F8, 3},  // the switches come first
      {{"$2f8,3 12345"}, 0x2F8, 3},          // one host word, two words for DOS
      {{"$2f8,3", "--modem", "3E8,5"}, 0x3E8, 5},
      {{"--modem", "2E8,7", "$2f8,3"}, 0x2E8, 7},
      {{"--modem", "3F8,4", "$2f8,3"}, 0x3F8, 4},
      // no port the program takes: the modem stays at COM1
      {{}, 0x3F8, 4},
      {{"/h"}, 0x3F8, 4},
      {{"/?"}, 0x3F8, 4},
      {{"/?", "/h"}, 0x3F8, 4},
      {{"$2f8"}, 0x3F8, 4},
      {{"$2f8,6"}, 0x3F8, 4},
      {{"$2f8,x"}, 0x3F8, 4},
      {{"0x2f8,3"}, 0x3F8, 4},
      {{"-$2f8,3"}, 0x3F8, 4},
      {{"12345", "$2f8,3"}, 0x3F8, 4},
      {{"$" + std::string(290, '0') + "2f8,3"}, 0x3F8, 4},  // cut to 255 characters, its comma lost
      // a port the program takes, where no modem fits: on a chip of the mainboard, or past FFFFh
      {{"$40,4", "12345"}, 0x3F8, 4},
      {{"$378,7"}, 0x3F8, 4},
      {{"$1e,3"}, 0x3F8, 4},
      {{"$a0,3"}, 0x3F8, 4},
      {{"$5c,3"}, 0x3F8, 4},
      {{"$fffc,3"}, 0x3F8, 4},
      {{"$fff8,3"}, 0xFFF8, 3},
  };
  for (const Case& c : cases) {
    Split s = ParseArgs(c.args);
    // The empty command line has no args[0] to name it by. The cut to 20 characters keeps the word
    // with 290 zeros from filling the message.
    const std::string name = c.args.empty() ? "(none)" : c.args[0].substr(0, 20);
    ASSERT_TRUE(s.ok) << name << ": " << s.error;
    EXPECT_EQ(s.split.options.modemBase, c.base) << name;
    EXPECT_EQ(s.split.options.modemIrq, c.irq) << name;
  }
}

// Every command line of the program's own table: the modem sits where the program takes
// its port, and at COM1 where it takes none.
TEST(MachineOptions, TheModemFollowsEveryPortTheProgramTakes) {
  // The table is shared test data, so a row added there is checked here too. A base that lies on a
  // chip of the mainboard would need a rule of its own below, since the modem then stays at COM1.
  for (const testing_support::SettingsCase& c : testing_support::SettingsCases) {
    Split s = ParseArgs(c.arguments);
    const std::string name = c.arguments.empty() ? "(none)" : testing_support::PrintableBytes(c.arguments[0]);
    ASSERT_TRUE(s.ok) << name << ": " << s.error;
    // A row with an exit code ends the program on its command line, so a port in it does not move
    // the modem.
    const bool takesPort = c.port.has_value() && !c.exitCode.has_value();
    // 10000h - 8 is FFF8h, the highest base whose eight ports still end at FFFFh.
    const bool fits = takesPort && c.port->ioBase <= 0x10000 - 8;
    EXPECT_EQ(s.split.options.modemBase, fits ? c.port->ioBase : 0x3F8) << name;
    EXPECT_EQ(s.split.options.modemIrq, fits ? c.port->irq : 4) << name;
  }
}

TEST(MachineOptions, WrongOptionsAreRefusedWithTheirName) {
  struct Case {
    std::vector<std::string> args;
    const char* named;  // what the error must mention
  };
  // Many values lie just past a limit: 7999 Hz where 8000 is the least, 1001 instructions per
  // clock, 24:00, and the last minute before 1980, where the DOS calendar begins. 29 February 2023
  // fails because that year is no leap year. For --ptt the words are case-sensitive, the line
  // comes before invert, and neither may be given twice. Where a partner is missing or two options
  // exclude each other, the expected text names the other option: --events-verbose alone must lead
  // the user to --events FILE.
  const Case cases[] = {
      {{"--audoi", "x.wav"}, "--audoi"},
      {{"--audio"}, "--audio"},
      {{"--modem", "3F8"}, "--modem"},
      {{"--modem", "3F8,6"}, "--modem"},
      {{"--modem", "3F8,-4"}, "--modem"},
      {{"--modem", "XYZ,4"}, "--modem"},
      {{"--modem", "123456789,4"}, "--modem"},
      {{"--rate", "7999"}, "--rate"},
      {{"--rate", "22k"}, "--rate"},
      {{"--rate", "99999999999999999999"}, "--rate"},
      {{"--start-time", "2024-13-01T00:00"}, "--start-time"},
      {{"--start-time", "2023-02-29T10:00"}, "--start-time"},
      {{"--start-time", "2024-03-04T24:00"}, "--start-time"},
      {{"--start-time", "2024-03-04 09:07"}, "--start-time"},
      {{"--start-time", "2024-03-04T09:07x"}, "--start-time"},
      {{"--start-time", "1979-12-31T23:59"}, "--start-time"},
      {{"--lpt-exec"}, "--lpt-exec"},
      {{"--lpt-exec", ""}, "--lpt-exec"},
      {{"--ptt"}, "--ptt"},
      {{"--ptt", "/dev/ttyUSB0:foo"}, "--ptt"},
      {{"--ptt", "/dev/ttyUSB0:RTS"}, "--ptt"},
      {{"--ptt", "/dev/ttyUSB0:rts:dtr"}, "--ptt"},
      {{"--ptt", "/dev/ttyUSB0:invert:rts"}, "--ptt"},
      {{"--ptt", "/dev/ttyUSB0:invert:invert"}, "--ptt"},
      {{"--ptt", "/dev/ttyUSB0:"}, "--ptt"},
      {{"--ptt", ":rts"}, "--ptt"},
      {{"--ptt", ""}, "--ptt"},
      {{"--on-call"}, "--on-call"},
      {{"--on-call", ""}, "--on-call"},
      {{"--events"}, "--events"},
      {{"--events-verbose"}, "--events-verbose"},
      {{"--events-verbose", "--trace", "t.txt"}, "--events FILE"},
      {{"--program", "V.COM", "--instructions-per-clock", "0"}, "--instructions-per-clock"},
      {{"--program", "V.COM", "--instructions-per-clock", "1001"}, "--instructions-per-clock"},
      {{"--program", "V.COM", "--instructions-per-clock", "8x"}, "--instructions-per-clock"},
      {{"--instructions-per-clock", "8"}, "--program FILE.COM"},
      {{"--program", "V.COM", "--events", "e.jsonl"}, "--events cannot apply to --program"},
      {{"--program", "V.COM", "--on-call", "true"}, "--on-call cannot apply to --program"},
  };
  for (const Case& c : cases) {
    Split s = ParseArgs(c.args);
    // A case may consist of a single word, so the second is shown only if it is there.
    EXPECT_FALSE(s.ok) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    // A part of the message is enough here, so its wording may change as long as the named text
    // stays in it.
    EXPECT_NE(s.error.find(c.named), std::string::npos) << s.error;
  }
}

TEST(MachineOptions, PttTakesTheDeviceTheLineAndTheSense) {
  struct Case {
    std::string value;
    std::string device;
    pc::PttBinding::Line line;
    bool invert;
  };
  using Line = pc::PttBinding::Line;
  // Without a suffix the line is RTS and the sense is not inverted. invert may follow the device
  // directly, and RTS is then still the line.
  const Case cases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0", Line::Rts, false},
      {"/dev/ttyUSB0:rts", "/dev/ttyUSB0", Line::Rts, false},
      {"/dev/ttyUSB0:dtr", "/dev/ttyUSB0", Line::Dtr, false},
      {"/dev/ttyUSB0:invert", "/dev/ttyUSB0", Line::Rts, true},
      {"/dev/ttyUSB0:dtr:invert", "/dev/ttyUSB0", Line::Dtr, true},
      {"ttyS1:rts:invert", "ttyS1", Line::Rts, true},
  };
  for (const Case& c : cases) {
    Split s = ParseArgs({"--ptt", c.value, "$3f8,4", "1"});
    ASSERT_TRUE(s.ok) << c.value << ": " << s.error;
    EXPECT_EQ(s.split.options.ptt.device, c.device) << c.value;
    EXPECT_EQ(s.split.options.ptt.line, c.line) << c.value;
    EXPECT_EQ(s.split.options.ptt.invert, c.invert) << c.value;
  }
  EXPECT_TRUE(ParseArgs({"$3f8,4"}).split.options.ptt.device.empty()) << "no port is keyed unless asked for";
}

// The names under /dev/serial/by-path hold colons of their own.
TEST(MachineOptions, PttTakesADeviceWhoseNameHoldsColons) {
  // The scratch directory is made first, because the file below goes by a relative name.
  testing_support::ScratchDirectory dir("veska-ptt-name");
  // A split at the first colon would leave the device "pci-0000". The parser has to keep the
  // colons of the name and take off just a suffix it knows.
  const std::string device = "pci-0000:00:14.0-usb-0:2:1.0-port0";
  testing_support::WriteHostFile(device, "");
  // The bare name must come back whole with the default line. With ":dtr" added, that last part
  // alone is taken off, and the device is the same in both cases.
  for (const auto& [value, line] : {std::pair{device, pc::PttBinding::Line::Rts},
                                    std::pair{device + ":dtr", pc::PttBinding::Line::Dtr}}) {
    Split s = ParseArgs({"--ptt", value, "$3f8,4"});
    ASSERT_TRUE(s.ok) << value << ": " << s.error;
    EXPECT_EQ(s.split.options.ptt.device, device);
    EXPECT_EQ(s.split.options.ptt.line, line);
  }
}

// 2024 is divisible by four and has a 29 February. 2100 is divisible by 100 but not by 400, so it
// is no leap year and the same day is refused. The first time has seconds and the second has none;
// both forms are known to the parser.
TEST(MachineOptions, LeapDayIsAcceptedInALeapYear) {
  pc::CivilTime t;
  EXPECT_TRUE(pc::ParseStartTime("2024-02-29T23:59:59", t));
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 29);
  EXPECT_FALSE(pc::ParseStartTime("2100-02-29T00:00", t));
}

// ---- Outputs that would overwrite the audio or each other -------------------------------

struct OverlapCase {
  // Serves as the printed value and as the last part of the test's name, so it must be unique and
  // may hold no blanks or punctuation.
  const char* name;
  std::vector<std::string> args;
  bool refused;
};
// GoogleTest finds this function by the type of its argument, which is why it stands in the same
// namespace. Without it a failed case would be shown as raw bytes.
void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }

// Needs no set-up of its own; it only carries the case to the test body.
class OutputOverlap : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(OutputOverlap, AnOutputOntoTheAudioOrAnotherOutputIsRefused) {
  testing_support::ScratchDirectory scratch("veska-overlap");
  testing_support::WriteHostFile("calls.wav", "recording");
  testing_support::WriteHostFile("old.txt", "trace");
  // A hard link has a path of its own that leads to no other name, so comparing resolved paths
  // does not show that both are one file. The symbolic link below does resolve to calls.wav.
  std::filesystem::create_hard_link("calls.wav", "hard.wav");
  std::filesystem::create_symlink("calls.wav", "soft.wav");
  // The cases with "sub/../" need a real directory, because the host looks up "sub" before it goes
  // back up.
  std::filesystem::create_directory("sub");
  // A copy, because the parameter itself is constant and the port is still to be added.
  std::vector<std::string> args = GetParam().args;
  args.push_back("$3f8,4");
  Split s = ParseArgs(args);
  EXPECT_EQ(s.ok, !GetParam().refused) << s.error;
  if (GetParam().refused) {
    EXPECT_NE(s.error.find("same file"), std::string::npos) << s.error;
  }
  // Checked in the accepted cases too: parsing by itself must not open the recording for writing
  // and empty it.
  EXPECT_EQ(testing_support::ReadHostFile("calls.wav"), "recording");
}

// Two outputs onto one new file are the case where nothing exists yet, so the paths must be
// compared without asking the host for a file. An existing file can be reached by another path or
// a link. /dev/null is a device that outputs may share, and "-" for the audio is standard input,
// so a trace named "-" does not clash with it.
INSTANTIATE_TEST_SUITE_P(
    Paths, OutputOverlap,
    ::testing::Values(
        OverlapCase{"TxOntoAudio", {"--audio", "calls.wav", "--tx-audio", "calls.wav"}, true},
        OverlapCase{"SpeakerOntoAudioByAnotherPath", {"--audio", "calls.wav", "--speaker-audio", "sub/../calls.wav"}, true},
        OverlapCase{"TraceOntoAudioByAHardLink", {"--audio", "calls.wav", "--trace", "hard.wav"}, true},
        OverlapCase{"PrinterOntoAudioByASymlink", {"--audio", "calls.wav", "--printer", "soft.wav"}, true},
        OverlapCase{"TwoOutputsOntoOneNewFile", {"--tx-audio", "out.wav", "--speaker-audio", "./out.wav"}, true},
        OverlapCase{"TwoOutputsOntoOneOldFile", {"--trace", "old.txt", "--printer", "sub/../old.txt"}, true},
        OverlapCase{"EventsOntoAudio", {"--audio", "calls.wav", "--events", "soft.wav"}, true},
        OverlapCase{"EventsOntoTheTrace", {"--trace", "old.txt", "--events", "./old.txt"}, true},
        OverlapCase{"EveryOutputApart", {"--audio", "calls.wav", "--tx-audio", "tx.wav", "--speaker-audio", "sp.wav",
                                         "--trace", "old.txt", "--printer", "lpt.txt", "--events", "events.jsonl"}, false},
        OverlapCase{"DevicesMayBeShared", {"--tx-audio", "/dev/null", "--trace", "/dev/null"}, false},
        OverlapCase{"StandardInputIsNoFileName", {"--audio", "-", "--trace", "-"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The command tail --------------------------------------------------------------------

TEST(MachineOptions, MoreWordsThanADosProgramCountsAreRefused) {
  // The port and 254 switches make 255 words, the most that is accepted. One more switch makes
  // 256, and the message gives that count.
  std::vector<std::string> args = {"$3f8,4"};
  for (int i = 0; i < 254; ++i) args.push_back("/D");
  EXPECT_TRUE(ParseArgs(args).ok) << "255 words";
  args.push_back("/D");
  Split s = ParseArgs(args);
  EXPECT_FALSE(s.ok) << "256 words";
  EXPECT_NE(s.error.find("256 words"), std::string::npos) << s.error;
  // The same 256 words in a single host argument: the port and 255 switches parted by blanks.
  // Counting host arguments would see one word and let it pass.
  std::string oneArgument = "$3f8,4";
  for (int i = 0; i < 255; ++i) oneArgument += " /D";
  EXPECT_FALSE(ParseArgs({oneArgument}).ok) << "words are counted as DOS hands them over, split at blanks";
}

using testing_support::CommandRun;
using testing_support::RunCommand;

// The arguments are shell text. A port with a dollar sign must stand in single quotes, or the
// shell would take $3 for one of its own parameters and the program would get another word.
CommandRun RunVeska(const std::string& arguments) {
  return RunCommand(std::string(VESKA_BINARY) + " " + arguments);
}

TEST(MachineOptionsInTheProgram, ARefusalIsOneLineOnStandardErrorAndExitCodeTwo) {
  // With the port and the sequence in front, these make 258 words, more than the 255 that are
  // accepted.
  std::string manyWords;
  for (int i = 0; i < 256; ++i) manyWords += " /D";
  // Refusals of different kinds: an unknown option, a bad IRQ, a recording that does not exist, a
  // bad rate, an option without its partner and too many words. A caller must be able to handle
  // them alike, by the exit code and the single line.
  const std::string lines[] = {"--bogus '$3f8,4'", "--modem 3F8,8 '$3f8,4'", "--audio /nonexistent/calls.wav '$3f8,4'",
                               "--rate 100 --audio - '$3f8,4'", "--events-verbose '$3f8,4' 1",
                               "'$3f8,4' 1" + manyWords};
  for (const std::string& args : lines) {
    CommandRun run = RunVeska(args);
    EXPECT_EQ(run.exitCode, 2) << args;
    // rfind from position 0 can match only at the start, so this tests the prefix without
    // searching the rest of the text.
    EXPECT_EQ(run.err.rfind("veska: ", 0), 0u) << args << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << args << ": " << run.err;
  }
}

// A modem whose eight ports would share one with a chip of the mainboard is a machine
// that cannot be built: the PICs at 20h and A0h, the timer at 40h, the speaker gate at
// 61h and the parallel port at 378h-37Ah.
TEST(MachineOptionsInTheProgram, AModemOverlappingAChipIsAMachineError) {
  // Some bases lie on a chip and others just below one, so that only the last of the eight ports
  // or a few of them touch it. 1Ah-21h reaches the PIC at 20h, 5Ah-61h just meets the speaker
  // gate, and 371h-378h just meets the parallel port. Named by --modem, such a base is an error;
  // taken from the program's own port it leaves the modem at COM1 instead.
  for (const char* base : {"20", "1A", "A0", "9C", "40", "3C", "5A", "61", "378", "371", "37A"}) {
    CommandRun run = RunVeska(std::string("--modem ") + base + ",4 '$3f8,4'");
    EXPECT_EQ(run.exitCode, 2) << base;
    EXPECT_EQ(run.err.rfind("veska: ", 0), 0u) << base << ": " << run.err;
    EXPECT_NE(run.err.find("overlaps"), std::string::npos) << base << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << base << ": " << run.err;
    // The refusal comes before the program shows its banner.
    EXPECT_EQ(run.out, "") << base;
  }
}

TEST(MachineOptionsInTheProgram, AnOutputOntoTheRecordingLeavesTheRecordingAsItWas) {
  testing_support::ScratchDirectory scratch("veska-overlap-run");
  testing_support::WriteHostFile("calls.wav", "recording");
  // The two names are spelt differently, so a plain comparison of the option texts would not find
  // the clash. The file is then read back, because an output opened too early would already have
  // emptied it.
  CommandRun run = RunVeska("--audio calls.wav --tx-audio ./calls.wav '$3f8,4'");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(testing_support::ReadHostFile("calls.wav"), "recording");
}

// The sample's run in the scratch directory: the console, the log and the trace.
struct SampleRun {
  int exitCode;
  // log and trace stay empty if the run wrote no such file; the two cases cannot be told apart
  // here.
  std::string console, log, trace;
};
// The caller must have made a scratch directory first, since the files go by relative names. A
// trace is picked up only if the arguments name it trace.txt.
SampleRun RunOnTheSample(const std::string& arguments) {
  testing_support::WriteHostFile("veska.cfg", testing_support::ReadHostFile(std::string(VESKA_SOURCE_DIR) + "/samples/veska.cfg"));
  // Several runs share one directory. What an earlier run left behind must go, or it would be read
  // as the result of this one.
  std::filesystem::remove("veska.log");
  std::filesystem::remove("trace.txt");
  CommandRun run = RunVeska(arguments);
  // Holds for each sample run, so a warning on standard error fails the calling test even if its
  // log is right.
  EXPECT_EQ(run.err, "") << arguments;
  SampleRun out{run.exitCode, run.out, "", ""};
  if (std::filesystem::exists("veska.log")) out.log = testing_support::ReadHostFile("veska.log");
  if (std::filesystem::exists("trace.txt")) out.trace = testing_support::ReadHostFile("trace.txt");
  return out;
}
// Built on the source directory, so that the recording is found while the test works in its
// scratch directory.
const std::string Sample = std::string(VESKA_SOURCE_DIR) + "/samples/calls.flac";

TEST(MachineOptionsInTheProgram, OptionsAfterThePortAreTakenAndNotSent) {
  testing_support::ScratchDirectory scratch("veska-options-after");
  // Both runs get the same start time, so the times in the log and the trace can be compared byte
  // for byte. Only the place of the options differs.
  const SampleRun before = RunOnTheSample("--trace trace.txt --start-time 2024-03-04T09:07 --audio " + Sample + " '$3f8,4'");
  const SampleRun after = RunOnTheSample("--trace trace.txt '$3f8,4' --audio " + Sample + " --start-time 2024-03-04T09:07");
  ASSERT_EQ(before.exitCode, 0);
  // Five lines in the log prove that calls were really received; two empty logs would be equal as
  // well.
  EXPECT_EQ(std::count(before.log.begin(), before.log.end(), '\n'), 5) << before.log;
  EXPECT_EQ(after.exitCode, 0);
  EXPECT_EQ(after.log, before.log);
  EXPECT_EQ(after.trace, before.trace);
  EXPECT_EQ(after.console, before.console);
}

TEST(MachineOptionsInTheProgram, AWrongOptionAfterThePortStopsTheRunBeforeAnythingIsKeyed) {
  testing_support::ScratchDirectory scratch("veska-option-after");
  CommandRun run = RunVeska("--trace trace.txt '$3f8,4' --audoi " + Sample);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "veska: unknown machine option '--audoi' (see --machine-help)\n");
  EXPECT_EQ(run.out, "");
  // --trace stands before the mistake and is correct in itself. That its file is missing shows
  // that the whole line is checked before an output is opened.
  EXPECT_FALSE(std::filesystem::exists("trace.txt")) << "the machine was built";
}

TEST(MachineOptionsInTheProgram, TheCom2ExampleReceivesTheSamplesCalls) {
  testing_support::ScratchDirectory scratch("veska-com2");
  const std::string start = " --start-time 2024-03-04T09:07 --audio " + Sample;
  const SampleRun com1 = RunOnTheSample(start + " '$3f8,4'");
  ASSERT_EQ(com1.exitCode, 0);
  // The log is the measure for the runs at COM2, so an empty one would make the comparisons below
  // worthless.
  ASSERT_FALSE(com1.log.empty());
  // The port in hexadecimal, in decimal and behind a switch. No --modem is given, so the modem
  // must follow the program to 2F8h and IRQ 3 for the log to match.
  for (const char* port : {"'$2f8,3'", "760,3", "/D '$2f8,3'"}) {
    const SampleRun com2 = RunOnTheSample(start + " --printer /dev/null " + port);
    EXPECT_EQ(com2.exitCode, 0) << port;
    EXPECT_EQ(com2.log, com1.log) << port;
  }
  // --modem still decides: the program at COM2, the modem at COM1, and nothing is heard.
  const SampleRun apart = RunOnTheSample(start + " --modem 3F8,4 '$2f8,3'");
  EXPECT_EQ(apart.exitCode, 0);
  EXPECT_EQ(apart.log, "");
  // The counterpart to the run above: with --modem at the program's own port, the calls are heard
  // again.
  const SampleRun moved = RunOnTheSample(start + " --modem 2F8,3 '$2f8,3'");
  EXPECT_EQ(moved.log, com1.log);
}

TEST(MachineOptionsInTheProgram, HelpShowsTheProgramsArgumentsAndEveryMachineOption) {
  CommandRun help = RunVeska("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.err, "");
  for (const char* shown : {"Usage: veska", "IO-BASE,IRQ", "SEQUENCE", "/Pseconds", "/D ", "/h ", "/? ", "-h"})
    EXPECT_NE(help.out.find(shown), std::string::npos) << shown;
  for (const pc::MachineOption& option : pc::MachineOptionTable()) {
    // An entry is the name behind two blanks, then the placeholder if there is one. The blank or
    // line end demanded after it keeps a longer name or value that merely begins the same from
    // counting as the entry.
    std::string entry = std::string("  ") + option.name;
    if (option.placeholder) entry += std::string(" ") + option.placeholder;
    // A long entry has its description on the next line.
    EXPECT_TRUE(help.out.find(entry + " ") != std::string::npos || help.out.find(entry + "\n") != std::string::npos)
        << entry;
  }
  // The other ways to ask must give the identical text, with a port on the line or without.
  for (const char* also : {"-h", "-h '$3f8,4'", "'$3f8,4' --help"}) {
    CommandRun run = RunVeska(also);
    EXPECT_EQ(run.exitCode, 0) << also;
    EXPECT_EQ(run.out, help.out) << also;
  }
  // The usage is host text with plain line ends, unlike the CR LF of the DOS program's own
  // messages.
  EXPECT_EQ(help.out.find('\r'), std::string::npos);
  // The loop variable is unsigned on purpose: where char is signed, a byte from 80h up would be
  // negative and pass the comparison.
  for (unsigned char c : help.out) EXPECT_LT(c, 0x80) << "the usage is plain ASCII";
}

TEST(MachineOptionsInTheProgram, VersionIsTheProjectsWithTheCheckoutsDescription) {
  const std::string lists = testing_support::ReadHostFile(std::string(VESKA_SOURCE_DIR) + "/CMakeLists.txt");
  const std::string mark = "project(veska VERSION ";
  const size_t at = lists.find(mark);
  ASSERT_NE(at, std::string::npos);
  // The version runs from the end of the mark to the next blank. A line such as `project(veska
  // VERSION 1.2.3 LANGUAGES CXX)` gives 1.2.3, so something must follow the number after a blank.
  const std::string version = lists.substr(at + mark.size(), lists.find(' ', at + mark.size()) - at - mark.size());
  CommandRun run = RunVeska("--version");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  const std::string line = "veska " + version;
  // The expected form depends on the source tree: in a checkout the git description follows in
  // brackets, while a tree without .git shows the bare version and nothing else.
  if (std::filesystem::exists(std::string(VESKA_SOURCE_DIR) + "/.git")) {
    EXPECT_EQ(run.out.rfind(line + " (git ", 0), 0u) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - 2), ")\n") << run.out;
  } else {
    EXPECT_EQ(run.out, line + "\n");
  }
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
}

TEST(MachineOptionsInTheProgram, MachineHelpListsEveryOption) {
  CommandRun run = RunVeska("--machine-help");
  EXPECT_EQ(run.exitCode, 0);
  // The table itself is the list to check against, so a new option is covered without a change
  // here.
  for (const pc::MachineOption& option : pc::MachineOptionTable())
    EXPECT_NE(run.out.find(std::string("  ") + option.name), std::string::npos) << option.name;
}

// Both helps fit a terminal of 80 columns.
TEST(MachineOptionsInTheProgram, EveryHelpLineStaysUnder80Columns) {
  // The limit leaves 79 characters for a line, which keeps a terminal of 80 columns from wrapping.
  for (const char* asked : {"--help", "--machine-help"}) {
    CommandRun run = RunVeska(asked);
    ASSERT_EQ(run.exitCode, 0) << asked;
    for (const std::string& line : testing_support::TextLines(run.out))
      EXPECT_LT(line.size(), 80u) << asked << ": " << line;
  }
}

}  // namespace
