// Host commands run beside the station: in order, one at a time, each in a clean child
// (default signals, nothing blocked, no stray descriptor, standard output onto standard
// error), failures told in one line, and the queue drained at the end unless a break comes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pc/host/command_runner.h"
#include "pc/host/host_link.h"
#include "tests/support/command_reports.h"
#include "tests/support/host_files.h"
#include "tests/support/shell.h"

namespace {

using testing_support::ReadHostFile;
using testing_support::ScratchDirectory;
using testing_support::TextLines;

TEST(CommandRunner, RunsOneAtATimeInTheOrderQueuedEachWithItsOwnVariables) {
  ScratchDirectory dir("runner-order");
  setenv("VESKA_RUNNER_TEST", "from-the-station", 1);
  pc::CommandRunner runner("test command");
  unsetenv("VESKA_RUNNER_TEST");
  // The first command is the slowest: run side by side, its end would come last.
  const char* const command =
      "echo \"start $N\" >> order.txt; sleep 0.0$((5 - N)); "
      "echo \"end $N $(env | grep -c '^VESKA_RUNNER_TEST=') $VESKA_RUNNER_TEST\" >> order.txt";
  for (int n = 1; n <= 4; ++n) {
    pc::EnvironmentAdditions additions = {{"N", std::to_string(n)}};
    if (n % 2 == 0) additions.emplace_back("VESKA_RUNNER_TEST", "replaced " + std::to_string(n));
    runner.Queue(command, additions);
  }
  runner.Drain(pc::PendingBreaks.load());
  EXPECT_EQ(TextLines(ReadHostFile("order.txt")),
            (std::vector<std::string>{"start 1", "end 1 1 from-the-station", "start 2", "end 2 1 replaced 2",
                                      "start 3", "end 3 1 from-the-station", "start 4", "end 4 1 replaced 4"}));
}

TEST(CommandRunner, TheChildStartsCleanWhateverTheStationHolds) {
  ScratchDirectory dir("runner-child");
  // What the station does to itself: ignores SIGPIPE and SIGXFSZ, blocks some signals in
  // a thread, and holds descriptors without close-on-exec (its files, the log).
  struct sigaction ignore {}, oldPipe {}, oldFsize {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &oldPipe);
  sigaction(SIGXFSZ, &ignore, &oldFsize);
  sigset_t usr1, previous;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &previous);
  constexpr int HeldFd = 57;
  int file = open("held.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(dup2(file, HeldFd), HeldFd);
  close(file);
  {
    pc::CommandRunner runner("test command");
    // The shell becomes grep without a fork: the mask and dispositions are those it started
    // with (the shell itself blocks signals for a moment around each fork).
    runner.Queue("exec grep -E '^Sig(Blk|Ign):' /proc/self/status > child.txt", {});
    runner.Queue(
        "for fd in 3 57; do if [ -e /proc/$$/fd/$fd ]; then echo \"$fd open\"; else echo \"$fd closed\"; fi; done >> child.txt; "
        "echo \"in $(readlink /proc/$$/fd/0)\" >> child.txt; "
        "out=$(readlink /proc/$$/fd/1); errors=$(readlink /proc/$$/fd/2); "
        "if [ \"$out\" = \"$errors\" ]; then echo 'out onto errors'; "
        "else echo 'out apart'; fi >> child.txt; "
        "if [ \"$(cut -d' ' -f5 /proc/$$/stat)\" = \"$$\" ]; then echo 'own group'; else echo 'shared group'; fi >> child.txt",
        {});
    runner.Drain(pc::PendingBreaks.load());
  }
  close(HeldFd);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);
  sigaction(SIGXFSZ, &oldFsize, nullptr);
  EXPECT_EQ(TextLines(ReadHostFile("child.txt")),
            (std::vector<std::string>{"SigBlk:\t0000000000000000", "SigIgn:\t0000000000000000", "3 closed",
                                      "57 closed", "in /dev/null", "out onto errors", "own group"}));
}

TEST(CommandRunner, EachFailureIsToldInOneLineAndTheNextCommandsStillRun) {
  ScratchDirectory dir("runner-failures");
  struct Case {
    std::string command;
    pc::EnvironmentAdditions additions;
    std::string told;  // "" for nothing
  };
  const Case cases[] = {
      {"exit 3", {}, "test command exited with 3"},
      {"true", {}, ""},
      {"kill -KILL $$", {}, "test command was ended by signal 9 (KILL)"},
      // One variable longer than the kernel takes for a single string: the shell cannot start.
      {"true", {{"HUGE", std::string(200000, 'x')}}, "test command could not start: Argument list too long"},
      {"echo ran >> after.txt", {}, ""},
  };
  testing_support::CommandReports reports;
  std::vector<std::string> expected;
  {
    pc::CommandRunner runner("test command");
    reports.Attach(runner);
    for (const Case& c : cases) {
      runner.Queue(c.command, c.additions);
      if (!c.told.empty()) expected.push_back(c.told);
    }
    runner.Drain(pc::PendingBreaks.load());
  }
  EXPECT_EQ(reports.Taken(), expected);
  EXPECT_EQ(ReadHostFile("after.txt"), "ran\n");
}

TEST(CommandRunner, TheDestructorToo_WaitsForEveryQueuedCommand) {
  ScratchDirectory dir("runner-drain");
  {
    pc::CommandRunner runner("test command");
    runner.Queue("sleep 0.2; echo first >> drained.txt", {});
    runner.Queue("echo last >> drained.txt", {});
  }
  EXPECT_EQ(ReadHostFile("drained.txt"), "first\nlast\n");
}

TEST(CommandRunner, ABreakEndsTheDrainAndTheQueuedCommandsAreNotRun) {
  ScratchDirectory dir("runner-break");
  testing_support::CommandReports reports, laterReports;
  pc::CommandRunner runner("test command"), later("later command");
  reports.Attach(runner);
  laterReports.Attach(later);
  // Long enough that the drains cannot end by themselves first; the output is not the test's.
  runner.Queue("touch started; exec sleep 2 >/dev/null 2>&1", {});
  runner.Queue("echo late >> late.txt", {});
  runner.Queue("echo later >> late.txt", {});
  later.Queue("touch later-started; exec sleep 2 >/dev/null 2>&1", {});
  later.Queue("echo late >> late.txt", {});
  std::thread breaker([] {
    while (!std::filesystem::exists("started") || !std::filesystem::exists("later-started"))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pc::PendingBreaks.fetch_add(1);
  });
  const int breaksBefore = pc::PendingBreaks.load();
  runner.Drain(breaksBefore);
  breaker.join();
  // The break came while the station waited for the first runner: it ends the second
  // one's wait as well.
  later.Drain(breaksBefore);
  pc::PendingBreaks.store(0);
  EXPECT_EQ(reports.Taken(), (std::vector<std::string>{"a break: 2 queued test commands not run"}));
  EXPECT_EQ(laterReports.Taken(), (std::vector<std::string>{"a break: 1 queued later command not run"}));
  runner.Queue("echo after the break >> late.txt", {});
  runner.Drain(pc::PendingBreaks.load());
  EXPECT_FALSE(std::filesystem::exists("late.txt"));
}

// A signal sent to the station must find the main thread, whose blocked host calls it
// interrupts; no worker thread takes one.
TEST(CommandRunner, TheWorkerThreadBlocksEverySignal) {
  pc::CommandRunner runner("test command");
  int workers = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == std::to_string(getpid())) continue;
    ++workers;
    std::ifstream status(task.path() / "status");
    std::string line;
    unsigned long long blocked = 0;
    while (std::getline(status, line))
      if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGUSR1})
      EXPECT_NE(blocked & (1ULL << (s - 1)), 0u) << "signal " << s << " in " << task.path();
  }
  EXPECT_GE(workers, 1);
}

}  // namespace
