// The built program tells every stop with an exit code other than 0 in one English line on
// standard error: the file or device and the DOS error's meaning for an I/O stop, the
// meaning of the German message for a refused command line. The console keeps its bytes,
// and a normal end says nothing there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/shell.h"
#include "tests/support/veska_binary.h"

namespace {

using namespace testing_support;

struct StopCase {
  const char* name;
  // Set up in the scratch directory, which holds the sample's veska.cfg.
  void (*prepare)();
  // The machine options and the program's arguments; "" none.
  std::string words;
  int exitCode;
  std::string line;  // the whole of standard error
  // How the console's bytes end (the program's own message), when not "".
  std::string consoleEnd;
  // The run limits the size of the files it writes to none (a full disk for veska.log).
  bool noFileSize = false;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

void Nothing() {}
// A directory where the log file would be: DOS refuses to open or create it, as root too.
void LogIsADirectory() { std::filesystem::create_directory("veska.log"); }

const std::string Sample = ShellQuoted(Samples + "calls.flac");

const std::vector<StopCase> StopCases = {
    {"LogUnwritable", LogIsADirectory, "--audio " + Sample + " '$3f8,4'", 5,
     "veska: veska.log: access denied (DOS error 5)\n", ""},
    {"LogOnAFullDisk", Nothing, "--audio " + Sample + " '$3f8,4'", 101,
     "veska: veska.log: disk write error (DOS error 101)\n", "", true},
    {"NoPrinterAttached", Nothing, "--audio " + Sample + " '$3f8,4' /D", 160,
     "veska: LPT1 (no printer attached): device write fault (DOS error 160)\n", ""},
    {"PrinterInAMissingDirectory", Nothing, "--printer missing/printer.txt --audio " + Sample + " '$3f8,4' /D", 160,
     "veska: LPT1 (missing/printer.txt): device write fault (DOS error 160)\n", ""},
    {"PrinterOnAFullDevice", Nothing, "--printer /dev/full --audio " + Sample + " '$3f8,4' /D", 160,
     "veska: LPT1 (/dev/full): device write fault (DOS error 160)\n", ""},
    {"NoArgument", Nothing, "", 1, "veska: the command line names no port (see veska /?)\n",
     "Keine Parameter angegeben !\r\nHilfe mit VESKA /?\r\n"},
    {"PortWithoutAComma", Nothing, "3f8", 1,
     "veska: the port '3f8' has no comma and IRQ (give BASE,IRQ, e.g. '$3f8,4')\n", "IRQ-Angabe fehlt !\r\n"},
    {"BaseNotANumber", Nothing, "'/P5' 'x3f8,4'", 1,
     "veska: the port 'x3f8,4' has an I/O base that is not a number from 0 to 65535 (decimal, or hexadecimal "
     "after $)\n",
     "Parameterfehler bei IO-Adresse !\r\n"},
    {"BaseOutsideItsRange", Nothing, "70000,4", 1,
     "veska: the port '70000,4' has an I/O base that is not a number from 0 to 65535 (decimal, or hexadecimal "
     "after $)\n",
     "Parameterfehler bei IO-Adresse !\r\n"},
    {"IrqNotANumber", Nothing, "'$3f8,x'", 1, "veska: the port '$3f8,x' has an IRQ that is not a number\n",
     "Parameterfehler bei IRQ !\r\n"},
    {"IrqNotOneOfTheSix", Nothing, "'$3f8,6'", 1,
     "veska: the port '$3f8,6' has an IRQ that is not one of 2, 3, 4, 5, 7 and 9\n",
     "Dieser IRQ wird nicht unterst\x81tzt !\r\n"},
    // Normal ends.
    {"Usage", Nothing, "'/?'", 0, "", ""},
    {"Wiring", Nothing, "/h", 0, "", ""},
    {"Send", Nothing, "--tx-audio tx.wav '$3f8,4' 12345", 0, "", ""},
    {"SampleReceived", Nothing, "--audio " + Sample + " --printer printer.txt '$3f8,4' /D", 0, "", ""},
};

class Stop : public ::testing::TestWithParam<StopCase> {
 protected:
  ScratchDirectory scratch_{"stop_reason"};
};

TEST_P(Stop, HasItsExitCodeAndItsOneEnglishLine) {
  const StopCase& c = GetParam();
  WriteHostFile("veska.cfg", ReadHostFile(Samples + "veska.cfg"));
  c.prepare();
  const std::string veska = Veska + " --start-time " + StartTime + " " + c.words;
  CommandRun run;
  if (c.noFileSize) {
    // Standard error and the console go through pipes, which no file-size limit touches.
    const std::string script = "(ulimit -f 0; exec " + veska + " 2>&1 >/dev/null) | cat >&2; exit ${PIPESTATUS[0]}";
    run = RunCommand("bash -c " + ShellQuoted(script));
  } else {
    run = RunCommand(veska);
  }
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_EQ(run.err, c.line);
  if (!c.consoleEnd.empty()) {
    ASSERT_GE(run.out.size(), c.consoleEnd.size());
    EXPECT_EQ(run.out.substr(run.out.size() - c.consoleEnd.size()), c.consoleEnd) << "the console as the program wrote it";
  }
}

INSTANTIATE_TEST_SUITE_P(EachWay, Stop, ::testing::ValuesIn(StopCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// The console's own failures name standard output: a full device, a closed descriptor.
TEST(StopOnTheConsole, AFullConsoleIsADiskWriteErrorOnStandardOutput) {
  ScratchDirectory scratch("stop_reason");
  CommandRun run = RunCommand(Veska + " '/?' > /dev/full");
  EXPECT_EQ(run.exitCode, 101);
  EXPECT_EQ(run.err, "veska: standard output: disk write error (DOS error 101)\n");
}

TEST(StopOnTheConsole, AClosedConsoleIsAnInvalidHandleOnStandardOutput) {
  ScratchDirectory scratch("stop_reason");
  CommandRun run = RunCommand(Veska + " '/?' >&-");
  EXPECT_EQ(run.exitCode, 6);
  EXPECT_EQ(run.err, "veska: standard output: invalid handle (DOS error 6)\n");
}

// A veska.log that its user may not write, as a station running as an unprivileged user
// finds one that root left read-only: the station stops at the first call and says why.
// As root the run drops to the user nobody, whom the file's mode then refuses.
TEST(StopOnTheLog, AReadOnlyLogStopsTheStationWithAccessDeniedForAnUnprivilegedUser) {
  ScratchDirectory scratch("stop_reason");
  WriteHostFile("veska.cfg", ReadHostFile(Samples + "veska.cfg"));
  WriteHostFile("veska.log", "");
  ASSERT_EQ(chmod("veska.log", 0444), 0);
  std::string veska = Veska, sample = Sample;
  if (geteuid() == 0) {
    // The user reaches only what lies here: the build and the sources may be root's alone.
    std::filesystem::copy_file(Veska, "veska");
    std::filesystem::copy_file(Samples + "calls.flac", "calls.flac");
    ASSERT_EQ(chmod(scratch.Path().c_str(), 0777), 0);
    veska = "setpriv --reuid=nobody --regid=nogroup --clear-groups ./veska";
    sample = "calls.flac";
  }
  CommandRun run = RunCommand(veska + " --start-time " + StartTime + " --audio " + sample + " '$3f8,4'");
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_EQ(run.err, "veska: veska.log: access denied (DOS error 5)\n");
  EXPECT_EQ(ReadHostFile("veska.log"), "");
}

// A machine error has told its own line; the stop adds none.
TEST(StopOnTheMachine, AMachineErrorKeepsItsOneLine) {
  ScratchDirectory scratch("stop_reason");
  CommandRun run = RunCommand(Veska + " --events /dev/full --audio " + Sample + " '$3f8,4' > /dev/null");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "veska: writing the events file /dev/full failed: No space left on device\n");
}

}  // namespace
