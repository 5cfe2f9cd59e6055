// Host commands are bounded in every way: the queue keeps its length by dropping its oldest
// commands, a command over its time limit goes with its whole process group, the wait at
// the end has its bound, and the data lines' newest state runs whatever comes.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pc/host/breaks.h"
#include "pc/host/command_runner.h"
#include "tests/support/await_ready.h"
#include "tests/support/command_reports.h"
#include "tests/support/host_files.h"
#include "tests/support/shell.h"

namespace {

using testing_support::AwaitReady;
using namespace std::chrono_literals;
using testing_support::ReadHostFile;
using testing_support::ScratchDirectory;
using testing_support::TextLines;

// Gone, or a zombie that nothing runs in any more.
bool ProcessEnded(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const size_t name = line.rfind(')');
  return name != std::string::npos && line.substr(name + 2, 1) == "Z";
}

pc::EnvironmentAdditions Numbered(int n) { return {{"N", std::to_string(n)}}; }

// The first command hangs until it is killed; the others write their number.
const std::string HangFirst = "if [ \"$N\" = 0 ]; then touch hung; exec sleep 30; fi; echo \"$N\" >> ran.txt";

TEST(CommandBounds, BehindAHungCommandTheQueueKeepsItsLengthDroppingTheOldestAndTheNewestRuns) {
  for (pc::QueueOf kind : {pc::QueueOf::States, pc::QueueOf::Notices}) {
    SCOPED_TRACE(kind == pc::QueueOf::States ? "states" : "notices");
    ScratchDirectory dir("bounds-queue");
    testing_support::CommandReports reports;
    {
      pc::CommandRunner runner("test command", kind, {4, 1000ms, 30s});
      reports.Attach(runner);
      runner.Queue(HangFirst, Numbered(0));
      ASSERT_TRUE(AwaitReady([] { return std::filesystem::exists("hung"); }));
      for (int n = 1; n <= 100; ++n) runner.Queue(HangFirst, Numbered(n));
      runner.Drain(pc::PendingBreaks.load());
    }
    EXPECT_EQ(TextLines(ReadHostFile("ran.txt")), (std::vector<std::string>{"97", "98", "99", "100"}));
    EXPECT_EQ(reports.Taken(),
              (std::vector<std::string>{"test command ran over its time limit of 1 s: its process group was killed",
                                        "the queue of 4 was full: 96 test commands not run, the oldest"}));
  }
}

TEST(CommandBounds, ACommandOverItsTimeLimitIsKilledWithTheChildrenItStartedAndTheNextRuns) {
  ScratchDirectory dir("bounds-limit");
  testing_support::CommandReports reports;
  {
    pc::CommandRunner runner("test command", pc::QueueOf::Notices, {pc::CommandQueueLength, 300ms, 30s});
    reports.Attach(runner);
    // The child would outlast the generous wait below by far.
    runner.Queue("sleep 300 & echo $! > child.pid; wait", {});
    runner.Queue("echo next >> next.txt", {});
    runner.Drain(pc::PendingBreaks.load());
  }
  EXPECT_EQ(reports.Taken(),
            (std::vector<std::string>{"test command ran over its time limit of 0.3 s: its process group was killed"}));
  EXPECT_EQ(ReadHostFile("next.txt"), "next\n");
  const std::vector<std::string> child = TextLines(ReadHostFile("child.pid"));
  ASSERT_EQ(child.size(), 1u);
  const bool ended = AwaitReady([&] { return ProcessEnded(child[0]); });
  EXPECT_TRUE(ended) << "the shell's child " << child[0] << " still runs";
  if (!ended) kill(std::stoi(child[0]), SIGKILL);
}

TEST(CommandBounds, TheWaitAtTheEndHasItsBoundThenTheRunningCommandIsKilledAndOnlyTheNewestStateRuns) {
  struct Case {
    pc::QueueOf kind;
    std::vector<std::string> ran, told;
  };
  const std::string killed =
      "test command still ran when the wait at the end passed 0.3 s: its process group was killed";
  const Case cases[] = {
      {pc::QueueOf::Notices, {}, {"the wait at the end passed 0.3 s: 2 queued test commands not run", killed}},
      {pc::QueueOf::States, {"2"},
       {"the wait at the end passed 0.3 s: 1 queued test command not run, the newest still runs", killed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind == pc::QueueOf::States ? "states" : "notices");
    ScratchDirectory dir("bounds-end");
    testing_support::CommandReports reports;
    {
      // The time limit is far away: only the end's bound can stop the hung command.
      pc::CommandRunner runner("test command", c.kind, {pc::CommandQueueLength, 60s, 300ms});
      reports.Attach(runner);
      runner.Queue(HangFirst, Numbered(0));
      ASSERT_TRUE(AwaitReady([] { return std::filesystem::exists("hung"); }));
      runner.Queue(HangFirst, Numbered(1));
      runner.Queue(HangFirst, Numbered(2));
      runner.Drain(pc::PendingBreaks.load());
    }
    EXPECT_EQ(TextLines(ReadHostFile("ran.txt")), c.ran);
    std::vector<std::string> told = c.told;
    std::sort(told.begin(), told.end());
    // The drain and the worker tell theirs side by side.
    EXPECT_EQ(reports.Sorted(), told);
  }
}

TEST(CommandBounds, BreaksWhileTheEndWaitsForStatesDropTheStaleOnesButTheNewestStillRuns) {
  ScratchDirectory dir("bounds-break");
  testing_support::CommandReports reports;
  pc::CommandRunner runner("test command", pc::QueueOf::States);
  reports.Attach(runner);
  runner.Queue("touch started; while [ ! -e go ]; do sleep 0.01; done; echo \"$N\" >> ran.txt", Numbered(0));
  for (int n = 1; n <= 3; ++n) runner.Queue("echo \"$N\" >> ran.txt", Numbered(n));
  const std::string told = "a break: 2 queued test commands not run, the newest still runs";
  // Taken before the breaks can come.
  const int breaksBefore = pc::PendingBreaks.load();
  std::thread breaker([&] {
    AwaitReady([] { return std::filesystem::exists("started"); });
    // A second break as well: the station's user insists.
    pc::PendingBreaks.fetch_add(2);
    // The running command ends once the drain has taken the breaks.
    AwaitReady([&] { return !reports.Taken().empty(); });
    std::ofstream("go").close();
  });
  runner.Drain(breaksBefore);
  breaker.join();
  pc::PendingBreaks.store(0);
  EXPECT_EQ(TextLines(ReadHostFile("ran.txt")), (std::vector<std::string>{"0", "3"}));
  EXPECT_EQ(reports.Taken(), (std::vector<std::string>{told}));
}

// The README and the manual page give the bounds that are built.
TEST(CommandBounds, TheDocumentsStateTheBoundsAsBuilt) {
  using std::to_string;
  const long limit = std::chrono::duration_cast<std::chrono::seconds>(pc::CommandTimeLimit).count();
  const long endWait = std::chrono::duration_cast<std::chrono::seconds>(pc::CommandEndWait).count();
  ASSERT_EQ(pc::DroppedToldInterval, std::chrono::minutes(1));
  const std::string source = VESKA_SOURCE_DIR;
  const std::string readme = ReadHostFile(source + "/README.md");
  const std::vector<std::string> inReadme = {
      "**Queue length: " + to_string(pc::CommandQueueLength) + ".**",
      "**Time limit: " + to_string(limit) + " s per command.**",
      "**End wait: " + to_string(endWait) + " s.**",
      "at most once a minute",
      "the whole wait is at most " + to_string(endWait + limit) + " s",
  };
  for (const std::string& told : inReadme) EXPECT_NE(readme.find(told), std::string::npos) << told;
  const std::string manual = ReadHostFile(source + "/doc/veska.1.in");
  const std::vector<std::string> inManual = {
      "keeps at most " + to_string(pc::CommandQueueLength) + " waiting",
      "running after " + to_string(limit) + " s",
      "waits at most " + to_string(endWait) + " s",
      "the wait is at most " + to_string(endWait + limit) + " s",
  };
  for (const std::string& told : inManual) EXPECT_NE(manual.find(told), std::string::npos) << told;
}

}  // namespace
