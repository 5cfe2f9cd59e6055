// A relay on the data lines ends in the lines' last state whatever the station's user does:
// breaks while the station waits for its --lpt-exec commands still let the last one run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/await_ready.h"
#include "tests/support/child_process.h"
#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "tests/support/shell.h"
#include "tests/support/veska_binary.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ReadHostFile;
using testing_support::ScratchDirectory;
using testing_support::ShellQuoted;
using testing_support::WriteHostFile;

using testing_support::Samples;
using testing_support::Veska;

TEST(RelayAfterBreaks, TwoBreaksWhileTheRelaysCommandRunsStillSwitchItBackToTheLinesLastState) {
  ScratchDirectory dir("relay-after-breaks");
  WriteHostFile("veska.cfg", ReadHostFile(Samples + "veska.cfg"));
  int audio[2];
  ASSERT_EQ(pipe(audio), 0);
  // A live stream: the sample's calls, then a pipe that stays open, as a receiver's does.
  testing_support::ChildProcess receiver(
      "/bin/sh",
      {"-c", testing_support::Sox() + " " + ShellQuoted(Samples + "calls.flac") +
                 " -t raw -e signed -b 16 -L -c 1 -r 22050 - ; exec sleep 60"},
      -1, audio[1], "");
  int console = open("console.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The relay's tool takes a second, so the breaks come while it switches the pulse's byte on.
  testing_support::ChildProcess station(
      Veska,
      {"--audio", "-", "--rate", "22050", "--lpt-exec",
       "echo \"$VESKA_LPT\" >> relay.txt; touch \"switched-$VESKA_LPT\"; sleep 1", "--", "$3f8,4"},
      audio[0], console, "errors.txt");
  close(audio[0]);
  close(audio[1]);
  close(console);
  ASSERT_TRUE(testing_support::AwaitReady([] { return std::filesystem::exists("switched-5"); }));
  station.Signal(SIGTERM);
  std::this_thread::sleep_for(300ms);
  station.Signal(SIGTERM);
  EXPECT_EQ(station.Wait([] { std::this_thread::sleep_for(5ms); }), 0);
  // The pulse's byte, then the lines back to 0, as the program left them at its end.
  EXPECT_EQ(ReadHostFile("relay.txt"), "5\n0\n");
  EXPECT_EQ(ReadHostFile("errors.txt"), "");
}

}  // namespace
