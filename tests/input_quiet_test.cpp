// The built program tells an input that carries no signal: a sound file or a stream that
// ends having held only digital silence or nothing at all, and a live stream that brings
// nothing for the watch's limit. Each is one line on standard error and one input event;
// the run still ends with exit code 0.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pc/modem/quiet_watch.h"
#include "tests/support/child_process.h"
#include "tests/support/host_files.h"
#include "tests/support/shell.h"
#include "tests/support/sound_files.h"
#include "tests/support/veska_binary.h"

namespace {

using namespace testing_support;

constexpr int Rate = 22050;
// The live line comes after the watch's limit of the wall clock; this long is a hang.
constexpr auto LiveLineLimit = pc::QuietWatch::QuietLimit * 3;

const std::string Receive = Veska + " --start-time " + StartTime + " --events events.jsonl ";

// An input event of the run's first seconds, with these fields after its time.
void ExpectInputEvent(const std::string& line, const std::string& fields) {
  EXPECT_EQ(line.rfind("{\"event\":\"input\",\"time\":\"2024-03-04T09:07:0", 0), 0u) << line;
  const size_t timeEnd = line.find("\",\"state\":");
  ASSERT_NE(timeEnd, std::string::npos) << line;
  EXPECT_EQ(line.substr(timeEnd + 2), fields) << line;
}

class InputQuiet : public ::testing::Test {
 protected:
  ScratchDirectory scratch_{"input_quiet"};
};

TEST_F(InputQuiet, AnAllZeroSoundFileIsToldAtItsEnd) {
  WriteSound("zeros.wav", Rate, std::vector<float>(Rate * 2, 0.0f));
  CommandRun run = RunCommand(Receive + "--audio zeros.wav '$3f8,4'");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "veska: zeros.wav: the audio held no signal (only silence)\n");
  ExpectInputEvent(ReadHostFile("events.jsonl"), "\"state\":\"silence\",\"seconds\":2.0,\"ended\":true}\n");
}

TEST_F(InputQuiet, AnEmptyRawStreamIsToldAtItsEnd) {
  CommandRun run = RunCommand(Receive + "--audio - '$3f8,4' < /dev/null");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "veska: -: the audio held no signal (no samples)\n");
  ExpectInputEvent(ReadHostFile("events.jsonl"), "\"state\":\"no_audio\",\"seconds\":0.0,\"ended\":true}\n");
}

TEST_F(InputQuiet, AnAllZeroRawStreamIsToldAtItsEnd) {
  CommandRun run = RunCommand("head -c 44100 /dev/zero | " + Receive + "--audio - '$3f8,4'");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "veska: -: the audio held no signal (only silence)\n");
}

// One sample that is not zero is a signal: nothing is told.
TEST_F(InputQuiet, ASingleSampleOfSignalIsEnough) {
  std::vector<float> samples(Rate, 0.0f);
  samples[Rate / 2] = 0.25f;
  WriteSound("almost.wav", Rate, samples);
  CommandRun run = RunCommand(Receive + "--audio almost.wav '$3f8,4'");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadHostFile("events.jsonl"), "");
}

// A pipe that stays open and brings nothing (an SDR tool that found no device): told once
// the limit has passed on the wall clock, while the run waits; its end is told too.
TEST_F(InputQuiet, ALiveStreamThatBringsNothingIsToldAfterTheLimit) {
  int audio[2];
  ASSERT_EQ(pipe(audio), 0);
  int out = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ChildProcess child(Veska, {"--start-time", StartTime, "--events", "events.jsonl", "--audio", "-", "$3f8,4"},
                     audio[0], out, "errors.txt");
  close(audio[0]);
  close(out);
  const std::string line = "veska: -: no audio for 30 s\n";
  const auto giveUp = std::chrono::steady_clock::now() + LiveLineLimit;
  while (ReadHostFile("errors.txt").find(line) == std::string::npos && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ReadHostFile("errors.txt"), line) << "told while the stream is still open";
  close(audio[1]);
  EXPECT_EQ(child.Wait([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }), 0);
  EXPECT_EQ(ReadHostFile("errors.txt"), line + "veska: -: the audio held no signal (no samples)\n");
  const std::vector<std::string> events = TextLines(ReadHostFile("events.jsonl"));
  ASSERT_EQ(events.size(), 2u);
  // The wall clock's 30 s, the virtual time held where the audio stands.
  EXPECT_EQ(events[0].rfind("{\"event\":\"input\",\"time\":\"2024-03-04T09:07:00.000\",\"state\":\"no_audio\",\"seconds\":", 0), 0u)
      << events[0];
  EXPECT_GE(std::stod(events[0].substr(events[0].find("\"seconds\":") + 10)), 30.0) << events[0];
  EXPECT_NE(events[0].find(",\"ended\":false}"), std::string::npos) << events[0];
  ExpectInputEvent(events[1], "\"state\":\"no_audio\",\"seconds\":0.0,\"ended\":true}");
}

}  // namespace
