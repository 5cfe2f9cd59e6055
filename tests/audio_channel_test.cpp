// One channel of a multi-channel input (--channel, --channels): the built program on the
// sample's calls in one channel and noise in the other, as a file and as a raw stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/shell.h"
#include "tests/support/veska_binary.h"

namespace {

using namespace testing_support;

// With -R sox seeds its random numbers the same way on each run, so the white noise, and with it
// what the receiver makes of it, doesn't change between runs.
const std::string Sox = "sox -R ";

// Each test gets its sound files from SetUp and judges a run by the calls left in veska.log. The
// noise channel has to yield no call, so picking the wrong channel shows up as an empty list.
class AudioChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteHostFile("veska.cfg", ReadHostFile(Samples + "veska.cfg"));
    const std::string sample = ShellQuoted(Samples + "calls.flac");
    // Noise as loud as the tones on the left, the sample's calls on the right.
    ASSERT_EQ(Shell(Sox + sample + " noise.wav synth whitenoise vol 0.5"), 0);
    // -M puts its inputs side by side as channels: the noise becomes channel 1 and the sample
    // channel 2. The noise was made from the sample, so the two agree in rate and length.
    ASSERT_EQ(Shell(Sox + "-M noise.wav " + sample + " stereo.wav"), 0);
    ASSERT_EQ(Shell(Sox + "-M noise.wav " + sample + " noise.wav three.wav"), 0);
    // Raw samples have no header, so the tests that read them must give the rate, and for three
    // channels the count as well, on the command line.
    ASSERT_EQ(Shell(Sox + "stereo.wav -t raw -e signed -b 16 -L stereo.raw"), 0);
    ASSERT_EQ(Shell(Sox + "three.wav -t raw -e signed -b 16 -L three.raw"), 0);
  }
  // Receives with `options`; the calls logged.
  std::vector<std::string> LoggedCalls(const std::string& options, int expectedExit = 0) {
    // A log left from an earlier run in the same test would otherwise be counted again, or hide
    // that this run logged nothing.
    std::remove("veska.log");
    // The single quotes keep the shell from expanding the $3 in the modem argument.
    EXPECT_EQ(Shell(Veska + " --start-time " + StartTime + " " + options + " '$3f8,4' > console.txt 2> errors.txt"),
              expectedExit)
        << options << ": " << ReadHostFile("errors.txt");
    std::vector<std::string> calls;
    // A missing log is a valid outcome and counts as no calls, so its existence is tested before
    // it is read.
    if (FILE* f = std::fopen("veska.log", "rb")) {
      std::fclose(f);
      // A log line starts with the five digits of its call.
      for (const std::string& line : TextLines(ReadHostFile("veska.log"))) calls.push_back(line.substr(0, 5));
    }
    return calls;
  }
  const std::vector<std::string> sampleCalls_{"12345", "23456", "11111", "40320", "77777"};
  ScratchDirectory dir_{"veska-channel"};
};

TEST_F(AudioChannel, TheRightChannelOfAFileHoldsTheCallsTheLeftNone) {
  EXPECT_EQ(LoggedCalls("--audio stereo.wav --channel right"), sampleCalls_);
  EXPECT_EQ(LoggedCalls("--audio stereo.wav --channel 2"), sampleCalls_);
  EXPECT_EQ(LoggedCalls("--audio stereo.wav --channel left"), std::vector<std::string>{});
  EXPECT_EQ(LoggedCalls("--audio stereo.wav"), std::vector<std::string>{}) << "the first channel, as ever";
  EXPECT_EQ(LoggedCalls("--audio three.wav --channel 2"), sampleCalls_);
}

TEST_F(AudioChannel, AChannelTheFileLacksIsAMachineError) {
  // Only the exit code 2, checked inside LoggedCalls, and the message matter here, so the returned
  // calls are dropped.
  LoggedCalls("--audio stereo.wav --channel 3", 2);
  EXPECT_EQ(ReadHostFile("errors.txt"), "veska: stereo.wav: the sound file has 2 channels, no channel 3\n");
  LoggedCalls("--audio stereo.wav --channels 2", 2);
  EXPECT_NE(ReadHostFile("errors.txt").find("--channels is for raw audio"), std::string::npos);
  LoggedCalls("--audio stereo.wav --channel front", 2);
  EXPECT_NE(ReadHostFile("errors.txt").find("--channel wants left, right or a channel's number"), std::string::npos);
}

TEST_F(AudioChannel, ARawStreamOfTwoChannelsGivesTheOneChosen) {
  // No --channels is given: choosing a side by name is enough for the stream to be read as two
  // channels.
  EXPECT_EQ(LoggedCalls("--audio - --rate 8000 --channel right < stereo.raw"), sampleCalls_);
  EXPECT_EQ(LoggedCalls("--audio - --rate 8000 --channel left < stereo.raw"), std::vector<std::string>{});
  // Read as mono, the stream's frames interleave noise and calls: no call at all.
  EXPECT_EQ(LoggedCalls("--audio - --rate 8000 < stereo.raw"), std::vector<std::string>{});
}

TEST_F(AudioChannel, ARawStreamOfMoreChannelsNeedsTheirNumber) {
  // Channel 2 of three.raw lies between two noise channels, so a wrong frame size would mix noise
  // into the calls.
  EXPECT_EQ(LoggedCalls("--audio - --rate 8000 --channels 3 --channel 2 < three.raw"), sampleCalls_);
  EXPECT_EQ(LoggedCalls("--audio - --rate 8000 --channels 3 --channel 3 < three.raw"), std::vector<std::string>{});
  LoggedCalls("--audio - --rate 8000 --channels 2 --channel 3 < three.raw", 2);
  EXPECT_EQ(ReadHostFile("errors.txt"), "veska: --channel 3 lies beyond --channels 2\n");
}

}  // namespace
