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
#include "tests/support/host_files.h"
#include "tests/support/shell.h"

namespace {

struct Split {
  bool ok;
  pc::CommandLineSplit split;
  std::string error;
};

Split ParseArgs(std::vector<std::string> args) {
  args.insert(args.begin(), "veska");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  Split out;
  out.ok = pc::ParseMachineOptions(static_cast<int>(argv.size()), argv.data(), out.split, out.error);
  return out;
}

TEST(MachineOptions, EachOptionSetsItsFieldAndTheRestIsTheProgramsCommandLine) {
  Split s = ParseArgs({"--modem", "2F8,3", "--audio", "in.flac", "--rate", "8000", "--tx-audio", "tx.wav",
                       "--speaker-audio", "sp.wav", "--trace", "t.txt", "--printer", "lpt.txt", "--lpt-exec", "relay \"$VESKA_LPT\"",
                       "--on-call", "notify \"$VESKA_CALL\"",
                       "--events", "events.jsonl", "--events-verbose",
                       "--start-time", "2024-03-04T09:07:30", "$2f8,3", "/D", "--not-an-option-any-more"});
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
  ASSERT_TRUE(o.startTime.has_value());
  EXPECT_EQ(o.startTime->year, 2024);
  EXPECT_EQ(o.startTime->day, 4);
  EXPECT_EQ(o.startTime->minute, 7);
  EXPECT_EQ(o.startTime->second, 30);
  EXPECT_EQ(s.split.programArguments, (std::vector<std::string>{"$2f8,3", "/D", "--not-an-option-any-more"}));
  EXPECT_FALSE(s.split.showHelp);
}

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

TEST(MachineOptions, WrongOptionsAreRefusedWithTheirName) {
  struct Case {
    std::vector<std::string> args;
    const char* named;  // what the error must mention
  };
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
    EXPECT_FALSE(s.ok) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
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
  testing_support::ScratchDirectory dir("veska-ptt-name");
  const std::string device = "pci-0000:00:14.0-usb-0:2:1.0-port0";
  testing_support::WriteHostFile(device, "");
  for (const auto& [value, line] : {std::pair{device, pc::PttBinding::Line::Rts},
                                    std::pair{device + ":dtr", pc::PttBinding::Line::Dtr}}) {
    Split s = ParseArgs({"--ptt", value, "$3f8,4"});
    ASSERT_TRUE(s.ok) << value << ": " << s.error;
    EXPECT_EQ(s.split.options.ptt.device, device);
    EXPECT_EQ(s.split.options.ptt.line, line);
  }
}

TEST(MachineOptions, LeapDayIsAcceptedInALeapYear) {
  pc::CivilTime t;
  EXPECT_TRUE(pc::ParseStartTime("2024-02-29T23:59:59", t));
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 29);
  EXPECT_FALSE(pc::ParseStartTime("2100-02-29T00:00", t));
}

// ---- Outputs that would overwrite the audio or each other -------------------------------

struct OverlapCase {
  const char* name;
  std::vector<std::string> args;
  bool refused;
};
void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }

class OutputOverlap : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(OutputOverlap, AnOutputOntoTheAudioOrAnotherOutputIsRefused) {
  testing_support::ScratchDirectory scratch("veska-overlap");
  testing_support::WriteHostFile("calls.wav", "recording");
  testing_support::WriteHostFile("old.txt", "trace");
  std::filesystem::create_hard_link("calls.wav", "hard.wav");
  std::filesystem::create_symlink("calls.wav", "soft.wav");
  std::filesystem::create_directory("sub");
  std::vector<std::string> args = GetParam().args;
  args.push_back("$3f8,4");
  Split s = ParseArgs(args);
  EXPECT_EQ(s.ok, !GetParam().refused) << s.error;
  if (GetParam().refused) {
    EXPECT_NE(s.error.find("same file"), std::string::npos) << s.error;
  }
  EXPECT_EQ(testing_support::ReadHostFile("calls.wav"), "recording");
}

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
  std::vector<std::string> args = {"$3f8,4"};
  for (int i = 0; i < 254; ++i) args.push_back("/D");
  EXPECT_TRUE(ParseArgs(args).ok) << "255 words";
  args.push_back("/D");
  Split s = ParseArgs(args);
  EXPECT_FALSE(s.ok) << "256 words";
  EXPECT_NE(s.error.find("256 words"), std::string::npos) << s.error;
  std::string oneArgument = "$3f8,4";
  for (int i = 0; i < 255; ++i) oneArgument += " /D";
  EXPECT_FALSE(ParseArgs({oneArgument}).ok) << "words are counted as DOS hands them over, split at blanks";
}

using testing_support::CommandRun;
using testing_support::RunCommand;

CommandRun RunVeska(const std::string& arguments) {
  return RunCommand(std::string(VESKA_BINARY) + " " + arguments);
}

TEST(MachineOptionsInTheProgram, ARefusalIsOneLineOnStandardErrorAndExitCodeTwo) {
  std::string manyWords;
  for (int i = 0; i < 256; ++i) manyWords += " /D";
  const std::string lines[] = {"--bogus '$3f8,4'", "--modem 3F8,8 '$3f8,4'", "--audio /nonexistent/calls.wav '$3f8,4'",
                               "--rate 100 --audio - '$3f8,4'", "--events-verbose '$3f8,4' 1",
                               "'$3f8,4' 1" + manyWords};
  for (const std::string& args : lines) {
    CommandRun run = RunVeska(args);
    EXPECT_EQ(run.exitCode, 2) << args;
    EXPECT_EQ(run.err.rfind("veska: ", 0), 0u) << args << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << args << ": " << run.err;
  }
}

// A modem whose eight ports would share one with a chip of the mainboard is a machine
// that cannot be built: the PICs at 20h and A0h, the timer at 40h, the speaker gate at
// 61h and the parallel port at 378h-37Ah.
TEST(MachineOptionsInTheProgram, AModemOverlappingAChipIsAMachineError) {
  for (const char* base : {"20", "1A", "A0", "9C", "40", "3C", "5A", "61", "378", "371", "37A"}) {
    CommandRun run = RunVeska(std::string("--modem ") + base + ",4 '$3f8,4'");
    EXPECT_EQ(run.exitCode, 2) << base;
    EXPECT_EQ(run.err.rfind("veska: ", 0), 0u) << base << ": " << run.err;
    EXPECT_NE(run.err.find("overlaps"), std::string::npos) << base << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << base << ": " << run.err;
    EXPECT_EQ(run.out, "") << base;
  }
}

TEST(MachineOptionsInTheProgram, AnOutputOntoTheRecordingLeavesTheRecordingAsItWas) {
  testing_support::ScratchDirectory scratch("veska-overlap-run");
  testing_support::WriteHostFile("calls.wav", "recording");
  CommandRun run = RunVeska("--audio calls.wav --tx-audio ./calls.wav '$3f8,4'");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(testing_support::ReadHostFile("calls.wav"), "recording");
}

TEST(MachineOptionsInTheProgram, MachineHelpListsEveryOption) {
  CommandRun run = RunVeska("--machine-help");
  EXPECT_EQ(run.exitCode, 0);
  for (const char* option : {"--modem", "--audio", "--rate", "--tx-audio", "--speaker-audio", "--trace", "--printer",
                             "--converter", "--lpt-exec", "--on-call", "--ptt", "--events", "--events-verbose", "--start-time", "--machine-help"})
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

}  // namespace
