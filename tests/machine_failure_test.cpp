// A failure of the machine during the run (here the receiver's sound file, cut short) ends
// it the one way every failure does: one line on standard error, the program's safe stop,
// exit code 2; the binary and RunProgram agree on it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pc/station/machine_api.h"
#include "platform/io_check.h"
#include "program/main_sequence.h"
#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "tests/support/shell.h"
#include "tests/support/veska_binary.h"

namespace {

using namespace testing_support;

constexpr const char Port[] = "$3f8,4";
constexpr const char Configuration[] = "12345 Fire brigade\r\n";
// A WAV header says how long its data are; cut there, the file ends before the second call.
constexpr off_t CutAfterBytes = 2 * 22050 * 2;  // about two seconds of 16-bit mono at 22.05 kHz

class MachineFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteHostFile("veska.cfg", Configuration);
    const std::string command =
        "SOX_OPTS=-D " + MakeCalls() + " cut.wav 22050 0 +0.3 12345 +3 12345 +1";
    ASSERT_EQ(Shell(command), 0) << command;
    ASSERT_EQ(::truncate("cut.wav", CutAfterBytes), 0);
  }
  ScratchDirectory dir_{"machine_failure"};
};

TEST_F(MachineFailure, ASoundFileCutShortIsAMachineErrorForTheBinary) {
  CommandRun run =
      RunCommand(ShellQuoted(Veska) + " --audio cut.wav --start-time " + StartTime + " " + ShellQuoted(Port));
  EXPECT_EQ(run.exitCode, 2);
  const std::vector<std::string> errors = TextLines(run.err);
  ASSERT_EQ(errors.size(), 1u) << run.err;
  EXPECT_EQ(errors[0].rfind("veska: cut.wav: truncated", 0), 0u) << errors[0];
  // The call before the cut was handled and logged.
  EXPECT_EQ(TextLines(ReadHostFile("veska.log")),
            std::vector<std::string>{"12345 - Mo,04.03.24 09:07 -> Fire brigade\r"});
}

TEST_F(MachineFailure, ASoundFileCutShortIsAMachineErrorForRunProgramToo) {
  pc::MachineOptions options;
  options.captureConsole = true;
  options.audioPath = "cut.wav";
  options.startTime = pc::CivilTime{2024, 3, 4, 9, 7, 0};
  pc::PowerOn(options, {Port});
  EXPECT_EQ(pc::RunProgram(ProgramMain, StopProgram), pc::MachineErrorExit) << pc::ConsoleBytes();
}

}  // namespace
