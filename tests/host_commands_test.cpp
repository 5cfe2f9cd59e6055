// The station's host commands, end to end on the bundled sample: what they are told, in
// which order, that they never change what the station does or when, and that the last
// one still runs after the station has stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/shell.h"

namespace {

using testing_support::ReadHostFile;
using testing_support::RunCommand;
using testing_support::ScratchDirectory;
using testing_support::ShellQuoted;
using testing_support::ShellWords;
using testing_support::TextLines;

const std::string Samples = std::string(VESKA_SOURCE_DIR) + "/samples/";

struct SampleRun {
  int exitCode;
  std::string console, errors, log, trace;
};

// The bundled sample received in a fresh directory `name` (the commands' current one too)
// with the bundled veska.cfg and these machine options on top.
SampleRun ReceiveSample(const std::string& name, const std::vector<std::string>& options) {
  std::filesystem::create_directory(name);
  std::filesystem::copy_file(Samples + "veska.cfg", name + "/veska.cfg");
  std::vector<std::string> words = {"--audio", Samples + "calls.flac", "--start-time", "2024-03-04T09:07",
                                    "--trace", "trace.txt"};
  words.insert(words.end(), options.begin(), options.end());
  testing_support::CommandRun run =
      RunCommand("cd " + ShellQuoted(name) + " && " + ShellQuoted(VESKA_BINARY) + ShellWords(words) + " -- '$3f8,4'");
  return {run.exitCode, run.out, run.err, ReadHostFile(name + "/veska.log"), ReadHostFile(name + "/trace.txt")};
}

// The data-line bytes in decimal at each change a trace shows, from the power-on 0 on.
std::vector<std::string> LptChanges(const std::string& trace) {
  std::vector<std::string> changes;
  unsigned last = 0;
  for (const std::string& line : TextLines(trace)) {
    double ms;
    unsigned value;
    if (std::sscanf(line.c_str(), "%lf LPT %x", &ms, &value) != 2 || value == last) continue;
    last = value;
    changes.push_back(std::to_string(value));
  }
  return changes;
}

void ExpectSameStation(const SampleRun& run, const SampleRun& plain) {
  EXPECT_EQ(run.exitCode, plain.exitCode);
  EXPECT_EQ(run.console, plain.console);
  EXPECT_EQ(run.log, plain.log);
  EXPECT_EQ(run.trace, plain.trace);
}

TEST(LptExec, EveryChangeOfTheDataLinesRunsTheCommandInOrderTheLastAfterTheStationStopped) {
  ScratchDirectory dir("lpt-exec");
  const SampleRun plain = ReceiveSample("plain", {});
  const std::vector<std::string> changes = LptChanges(plain.trace);
  // The sample's LPT5 call: the pulse's byte, then 0 when it is over.
  ASSERT_EQ(changes, (std::vector<std::string>{"5", "0"}));

  // Slow, and printing on its standard output, which is not the DOS console's.
  const SampleRun run = ReceiveSample(
      "commands", {"--lpt-exec", "sleep 0.2; echo \"$VESKA_LPT\" >> lpt.txt; echo printed by the command"});
  ExpectSameStation(run, plain);
  EXPECT_EQ(TextLines(ReadHostFile("commands/lpt.txt")), changes);
  EXPECT_EQ(TextLines(run.errors), std::vector<std::string>(changes.size(), "printed by the command"));
}

TEST(LptExec, AFailingCommandIsToldOnStandardErrorAndTheStationGoesOn) {
  ScratchDirectory dir("lpt-exec-failing");
  const SampleRun plain = ReceiveSample("plain", {});
  const SampleRun run = ReceiveSample("failing", {"--lpt-exec", "exit 3"});
  ExpectSameStation(run, plain);
  EXPECT_EQ(TextLines(run.errors),
            std::vector<std::string>(LptChanges(plain.trace).size(), "veska: --lpt-exec command exited with 3"));
}

}  // namespace
