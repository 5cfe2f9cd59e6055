// A transmitter keyed on a real port stays keyed no longer than the station's own time on
// the wall clock: an output whose reader stops reading, or a live input that stops
// delivering, must not hold the key. The port is the preloaded stand-in, and the keyed
// time is measured on the wall clock from its record of the line's changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "tests/support/shell.h"
#include "tests/support/veska_binary.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string FakePortLibrary = VESKA_FAKE_SERIAL_PORT;
constexpr char Modem[] = "$3f8,4";
constexpr char RawRate[] = "22050";
// The reaction keys the transmitter for about a second.
constexpr char Configuration[] = "12345 PTT Gate opened\r\n";
constexpr milliseconds HoldOnTheAir{1100};
// What the watchdog allows beyond the station's own time, and what the test allows for a
// busy machine on top of that.
constexpr milliseconds WatchdogMargin{1000};
constexpr milliseconds Slack{700};
constexpr int MachineErrorExit = 2;

class PttWatchdog : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteHostFile("ttyFAKE0", "");
    WriteHostFile("veska.cfg", Configuration);
  }

  std::string Port() const { return (dir_.Path() / "ttyFAKE0").string(); }
  std::string RecordPath() const { return (dir_.Path() / "record.txt").string(); }

  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& words, int in, int out) {
    const std::string port = Port(), record = RecordPath();
    return std::make_unique<ChildProcess>(Veska, words, in, out, "errors.txt", [port, record] {
      setenv("LD_PRELOAD", FakePortLibrary.c_str(), 1);
      setenv("VESKA_FAKE_PORT", port.c_str(), 1);
      setenv("VESKA_FAKE_PORT_RECORD", record.c_str(), 1);
    });
  }

  // Whether the stand-in's last change left RTS up.
  bool KeyedNow() const {
    if (!fs::exists(RecordPath())) return false;
    bool keyed = false;
    for (const std::string& line : TextLines(ReadHostFile(RecordPath()))) {
      std::istringstream words(line);
      std::string request;
      words >> request;
      if (request != "BIS" && request != "BIC") continue;
      keyed = line.find("-> rts") != std::string::npos;
    }
    return keyed;
  }

  // Waits for the key to go on and then off again; the time it was on, or nullopt when it
  // did not go on, or stayed on for far longer than any margin.
  std::optional<milliseconds> KeyedTime(ChildProcess& child) {
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(30);
    while (!KeyedNow()) {
      if (Clock::now() > giveUp || child.Ended()) return std::nullopt;
      std::this_thread::sleep_for(milliseconds(2));
    }
    const Clock::time_point keyed = Clock::now();
    while (KeyedNow()) {
      if (Clock::now() - keyed > std::chrono::seconds(20)) return std::nullopt;
      std::this_thread::sleep_for(milliseconds(2));
    }
    return std::chrono::duration_cast<milliseconds>(Clock::now() - keyed);
  }

  static std::optional<int> Wait(ChildProcess& child) {
    return child.Wait([] { std::this_thread::sleep_for(milliseconds(5)); });
  }

  // A call of its own with this much audio after it, as a sound file.
  static void MakeCallRecording(const std::string& path, const std::string& after) {
    const std::string command = "SOX_OPTS=-D " + MakeCalls() + " " + ShellQuoted(path) + " " + RawRate +
                                " 0 +0.3 12345 " + ShellQuoted(after);
    ASSERT_EQ(Shell(command), 0) << command;
  }

  ScratchDirectory dir_{"veska-ptt-watchdog"};
};

// A pipe this small holds one page, and a write that does not fit in its room waits.
constexpr int OnePage = 4096;

TEST_F(PttWatchdog, AnEventsReaderThatStopsReadingCannotHoldTheKeyAndTheRunStopsWithAMachineError) {
  MakeCallRecording("calls.wav", "+3");
  // The call's line comes before the key goes on: a run into a file tells how long it is.
  const std::vector<std::string> words = {"--audio", "calls.wav", "--events", "events.jsonl", "--start-time",
                                          StartTime, Modem};
  ASSERT_EQ(Shell(ShellQuoted(Veska) + ShellWords(words) + " >/dev/null"), 0);
  const std::vector<std::string> lines = TextLines(ReadHostFile("events.jsonl"));
  ASSERT_FALSE(lines.empty());
  const size_t callLineBytes = lines[0].size() + 1;

  // A reader that has stopped reading, and a FIFO with room for that line only: the next
  // event, the key going on, waits in its write.
  ASSERT_EQ(mkfifo("events.fifo", 0644), 0);
  const int reader = open("events.fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int writer = open("events.fifo", O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(fcntl(writer, F_SETPIPE_SZ, OnePage), OnePage);
  const std::string filler(OnePage - callLineBytes, 'x');
  ASSERT_EQ(write(writer, filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
  const int in = open("/dev/null", O_RDONLY), out = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  auto child = Start({"--audio", "calls.wav", "--ptt", Port(), "--events", "events.fifo", "--events-verbose",
                      "--trace", "trace.txt", "--start-time", StartTime, Modem},
                     in, out);
  close(in);
  close(out);

  const std::optional<milliseconds> keyed = KeyedTime(*child);
  ASSERT_TRUE(keyed.has_value()) << ReadHostFile("errors.txt") << ReadHostFile(RecordPath());
  EXPECT_LT(*keyed, HoldOnTheAir + WatchdogMargin + Slack);
  // The machine stood still from the key on: the watchdog gave it its margin.
  EXPECT_GT(*keyed, WatchdogMargin - milliseconds(50));
  EXPECT_EQ(Wait(*child), MachineErrorExit);
  const std::vector<std::string> errors = TextLines(ReadHostFile("errors.txt"));
  ASSERT_FALSE(errors.empty());
  const std::string told = "veska: --ptt " + Port() + ": released the transmitter, keyed 1.0 s past";
  EXPECT_EQ(errors[0].rfind(told, 0), 0u) << errors[0];
  EXPECT_FALSE(KeyedNow());
  EXPECT_NE(ReadHostFile("trace.txt").find(" PTT released by the watchdog\n"), std::string::npos);
  close(reader);
  close(writer);
}

TEST_F(PttWatchdog, ALiveInputThatStallsAfterACallLetsTheHoldEndInItsOwnTime) {
  // Enough audio after the call for it to close; then the input stalls.
  MakeCallRecording("call.wav", "+0.4");
  ASSERT_EQ(Shell(Sox() + " -V1 call.wav -t raw -e signed -b 16 -c 1 -r " + RawRate + " call.raw"), 0);
  int audio[2];
  ASSERT_EQ(pipe(audio), 0);
  const int out = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  auto child = Start({"--audio", "-", "--rate", RawRate, "--ptt", Port(), "--trace", "trace.txt", "--start-time",
                      StartTime, Modem},
                     audio[0], out);
  close(audio[0]);
  close(out);
  // The call and a little more, then nothing, with the stream still open.
  const std::string samples = ReadHostFile("call.raw");
  ASSERT_EQ(write(audio[1], samples.data(), samples.size()), static_cast<ssize_t>(samples.size()));

  const std::optional<milliseconds> keyed = KeyedTime(*child);
  ASSERT_TRUE(keyed.has_value()) << ReadHostFile("errors.txt") << ReadHostFile(RecordPath());
  EXPECT_LT(*keyed, HoldOnTheAir + Slack) << "released by the station's own time, not by the watchdog";
  const std::string errors = ReadHostFile("errors.txt");
  EXPECT_NE(errors.find("no audio comes"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("released the transmitter"), std::string::npos) << errors;

  close(audio[1]);  // the end of the stream ends the run
  EXPECT_EQ(Wait(*child), 0) << ReadHostFile("errors.txt");
  EXPECT_NE(ReadHostFile("veska.log").find("12345"), std::string::npos);
}

}  // namespace
