/*
 * Runs one transmission of the built program with a substitute port library preloaded, then takes
 * from its trace the time between RTS going off and PTT going off. The trace and the port record
 * have relative names, so they lie in the current directory.
 */
#include "tests/support/ptt_send.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/power_on_vectors.h"
#include "tests/support/shell.h"
#include "tests/support/veska_binary.h"

namespace testing_support {
namespace {
constexpr char Modem[] = "$3f8,4";
constexpr char Record[] = "record.txt";
}  // namespace

double PttReleaseLagMs(const PulseDaemon& daemon, const std::string& fakePortLibrary, const std::string& port,
                       const std::string& txAudio, const std::string& call, std::string& err) {
  // A record left by an earlier call must not pass for this run's.
  std::remove(Record);
  const std::string preload = "LD_PRELOAD=" + ShellQuoted(fakePortLibrary) + " VESKA_FAKE_PORT=" + ShellQuoted(port) +
                              " VESKA_FAKE_PORT_RECORD=" + Record + " ";
  CommandRun run = RunCommand(daemon.Client(preload + ShellQuoted(Veska) + " --start-time " + StartTime +
                                            " --trace trace.txt --ptt " + ShellQuoted(port) + " --tx-audio " +
                                            txAudio + " " + ShellQuoted(Modem) + " " + call));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  err = run.err;
  const std::string trace = ReadHostFile("trace.txt");
  const double rtsOff = LastTraceMs(trace, "RTS", "off"), pttOff = LastTraceMs(trace, "PTT", "off");
  // LastTraceMs gives -1 for an event that is not there, so a missing one fails here.
  EXPECT_GT(rtsOff, 0) << trace;
  EXPECT_GT(LastTraceMs(trace, "PTT", "on"), 0) << trace;
  const std::vector<std::string> record = TextLines(ReadHostFile(Record));
  EXPECT_GE(record.size(), 2u);
  // EXPECT_GE does not stop the function, so the size is tested again before the last two lines
  // are indexed.
  if (record.size() >= 2) {
    EXPECT_EQ(record[record.size() - 2], "BIC RTS -> dtr") << "released at the end";
    EXPECT_EQ(record.back(), "CLOSE -> -");
  }
  // RTS off at 1500 ms and PTT off at 1520 give 20; a negative result means that PTT went off
  // first.
  return pttOff - rtsOff;
}

}  // namespace testing_support
