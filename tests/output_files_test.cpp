// The trace and the events file as a station's disk treats them: a write that fails part-way
// leaves each ending in a whole line, and a file renamed or deleted during a run is
// created again by its name. Through the built program, on audio the test feeds it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "pc/station/machine_api.h"
#include "tests/support/child_process.h"
#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "tests/support/shell.h"

namespace {

using namespace testing_support;

const std::string Veska = VESKA_BINARY;
const std::string Samples = std::string(VESKA_SOURCE_DIR) + "/samples/";
constexpr char StartTime[] = "2024-03-04T09:07";
constexpr char Rate[] = "22050";
// The length of the first part of the audio below, before the files are taken away.
constexpr double FirstPartMs = 300 + 5 * 70 + 7000 + 5 * 70 + 7000;

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

// The text up to and with its last LF.
std::string WholeLinesOf(const std::string& text) { return text.substr(0, text.rfind('\n') + 1); }

// ---- A write that fails part-way ----------------------------------------------------------

// veska on the sample with its console on /dev/null, so that of its files only the one
// under test grows past `limitBytes` (RLIMIT_FSIZE, with SIGXFSZ ignored as veska does).
int ReceiveSample(const std::vector<std::string>& options, rlim_t limitBytes) {
  std::vector<std::string> words = {"--audio", Samples + "calls.flac", "--start-time", StartTime};
  words.insert(words.end(), options.begin(), options.end());
  if (options.front() == "--events") words.push_back("--events-verbose");
  words.push_back("$3f8,4");
  std::filesystem::remove("veska.log");
  int in = open("/dev/null", O_RDONLY), out = open("/dev/null", O_WRONLY);
  ChildProcess child(Veska, words, in, out, "errors.txt", [limitBytes] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {limitBytes, limitBytes};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  close(in);
  close(out);
  return child.Wait(Pause).value_or(-1);
}

class FullDisk : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { WriteHostFile("veska.cfg", ReadHostFile(Samples + "veska.cfg")); }
  ScratchDirectory dir_{"veska-full-disk"};
};

// The file is cut back to the end of its last whole line, every line before the one that
// failed is kept, and so is what an appended file held before the run.
TEST_P(FullDisk, AWriteThatFailsPartWayLeavesTheFileEndingInAWholeLine) {
  const std::string option = GetParam();
  constexpr rlim_t Unlimited = RLIM_INFINITY, LimitBytes = 3000;
  ASSERT_EQ(ReceiveSample({option, "whole.txt"}, Unlimited), 0) << ReadHostFile("errors.txt");
  const std::string whole = ReadHostFile("whole.txt");
  ASSERT_GT(whole.size(), LimitBytes + 1000);

  const std::string before = option == "--events" ? whole.substr(0, whole.find('\n') + 1) : "";
  WriteHostFile("cut.txt", before);
  ASSERT_EQ(ReceiveSample({option, "cut.txt"}, LimitBytes), pc::MachineErrorExit);
  const std::string expected = before + WholeLinesOf(whole.substr(0, LimitBytes - before.size()));
  ASSERT_NE(expected.size(), LimitBytes) << "the limit falls inside a line";
  EXPECT_EQ(ReadHostFile("cut.txt"), expected);
  EXPECT_NE(ReadHostFile("errors.txt").find("cut.txt failed: File too large"), std::string::npos)
      << ReadHostFile("errors.txt");
}

INSTANTIATE_TEST_SUITE_P(TraceAndEvents, FullDisk, ::testing::Values("--trace", "--events"),
                         [](const auto& info) { return std::string(info.param + 2); });

// ---- A file renamed or deleted during the run ------------------------------------------------

// A pipe that the test feeds the station's audio through, a part at a time, from a thread.
class AudioPipe {
 public:
  AudioPipe() {
    if (pipe2(fds_, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
  }
  ~AudioPipe() {
    End();
    if (fds_[0] >= 0) close(fds_[0]);
  }
  int ReadEnd() const { return fds_[0]; }
  // The bytes go out beside the test, which meanwhile looks at the station's files.
  void Feed(const std::string& bytes) {
    Join();
    feeder_ = std::thread([this, bytes] {
      for (size_t at = 0; at < bytes.size();) {
        ssize_t n = write(fds_[1], bytes.data() + at, bytes.size() - at);
        if (n <= 0) return;
        at += static_cast<size_t>(n);
      }
    });
  }
  void End() {
    Join();
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  void Join() {
    if (feeder_.joinable()) feeder_.join();
  }
  int fds_[2] = {-1, -1};
  std::thread feeder_;
};

// Waits until the file holds `text`; false when the station ended first.
bool WaitFor(const std::string& path, const std::string& text, const ChildProcess& station) {
  while (ReadHostFile(path).find(text) == std::string::npos) {
    if (station.Ended()) return false;
    Pause();
  }
  return true;
}

// Everything readable from `fd` from its start.
std::string ReadAll(int fd) {
  std::string all;
  char buffer[4096];
  for (ssize_t n; (n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(all.size()))) > 0;)
    all.append(buffer, static_cast<size_t>(n));
  return all;
}

struct Rotation {
  const char* name;
  // Takes the file away from its name as the rotation does; what it held is read later
  // through `kept`, a descriptor open on it.
  std::function<void(const std::string& path)> apply;
};

void PrintTo(const Rotation& rotation, std::ostream* out) { *out << rotation.name; }

class RotatedFiles : public ::testing::TestWithParam<Rotation> {
 protected:
  void SetUp() override {
    // Two alarms before the files are taken away (more than one 4 KB block of trace), one after.
    WriteHostFile("veska.cfg", "12345 BELL First\r\n23456 BELL Second\r\n34567 BELL Third\r\n");
    ASSERT_EQ(Shell(MakeCalls() + " before.raw " + Rate + " 0 +0.3 12345 +7 23456 +7"), 0);
    ASSERT_EQ(Shell(MakeCalls() + " after.raw " + Rate + " 0 34567 +7"), 0);
  }
  // A run on the audio, its trace in trace.txt and its events in `events`; between the two
  // parts of the audio `between` runs.
  int Run(const std::function<void(const ChildProcess&)>& between, const std::string& events = "events.jsonl") {
    for (const char* left : {"veska.log", "trace.txt", "events.jsonl"}) std::filesystem::remove(left);
    AudioPipe audio;
    int out = open("/dev/null", O_WRONLY);
    ChildProcess station(Veska,
                         {"--audio", "-", "--rate", Rate, "--start-time", StartTime, "--trace", "trace.txt",
                          "--events", events, "--events-verbose", "$3f8,4"},
                         audio.ReadEnd(), out, "errors.txt");
    close(out);
    audio.Feed(ReadHostFile("before.raw"));
    between(station);
    audio.Feed(ReadHostFile("after.raw"));
    audio.End();
    return station.Wait(Pause).value_or(-1);
  }
  ScratchDirectory dir_{"veska-rotated"};
};

TEST_P(RotatedFiles, TheLinesAfterwardsGoToTheFileOfThatName) {
  ASSERT_EQ(Run([](const ChildProcess&) {}), 0) << ReadHostFile("errors.txt");
  const std::string wholeTrace = ReadHostFile("trace.txt"), wholeEvents = ReadHostFile("events.jsonl");
  const std::string secondAlarmOver = "\"comment\":\"Second\"";
  const size_t second = wholeEvents.find(secondAlarmOver);
  ASSERT_NE(second, std::string::npos) << wholeEvents;
  // The events up to the end of the second alarm, which the station writes before it waits
  // for more audio.
  const size_t alarmOff = wholeEvents.find("\"on\":false", second);
  ASSERT_NE(alarmOff, std::string::npos);
  const std::string eventsBefore = wholeEvents.substr(0, wholeEvents.find('\n', alarmOff) + 1);

  int keptTrace = -1, keptEvents = -1;
  ASSERT_EQ(Run([&](const ChildProcess& station) {
              ASSERT_TRUE(WaitFor("events.jsonl", eventsBefore.substr(eventsBefore.size() - 40), station))
                  << ReadHostFile("errors.txt");
              keptTrace = open("trace.txt", O_RDONLY | O_CLOEXEC);
              keptEvents = open("events.jsonl", O_RDONLY | O_CLOEXEC);
              GetParam().apply("trace.txt");
              GetParam().apply("events.jsonl");
            }),
            0)
      << ReadHostFile("errors.txt");
  const std::string oldTrace = ReadAll(keptTrace), oldEvents = ReadAll(keptEvents);
  close(keptTrace);
  close(keptEvents);

  EXPECT_EQ(oldEvents, eventsBefore);
  EXPECT_EQ(ReadHostFile("events.jsonl"), wholeEvents.substr(eventsBefore.size()));
  EXPECT_NE(ReadHostFile("events.jsonl").find("\"comment\":\"Third\""), std::string::npos);
  EXPECT_FALSE(oldTrace.empty()) << "the first block of the trace went to the file before";
  EXPECT_EQ(oldTrace + ReadHostFile("trace.txt"), wholeTrace);
  // Nothing of the third alarm went to the file before: its lines lie after the first part.
  EXPECT_LT(std::stod(oldTrace.substr(oldTrace.rfind('\n', oldTrace.size() - 2) + 1)), FirstPartMs) << oldTrace;
}

INSTANTIATE_TEST_SUITE_P(
    Rotations, RotatedFiles,
    ::testing::Values(
        Rotation{"Renamed", [](const std::string& path) { std::filesystem::rename(path, path + ".1"); }},
        // logrotate's create mode: renamed, and a new empty file made at once.
        Rotation{"RenamedAndCreatedAgain",
                 [](const std::string& path) {
                   std::filesystem::rename(path, path + ".1");
                   WriteHostFile(path, "");
                 }},
        Rotation{"Deleted", [](const std::string& path) { std::filesystem::remove(path); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A FIFO keeps its reader when its name goes: nothing is made at the name, and the reader
// gets every line.
TEST_F(RotatedFiles, AFifoIsNotOpenedAgain) {
  ASSERT_EQ(Run([](const ChildProcess&) {}), 0) << ReadHostFile("errors.txt");
  const std::string wholeEvents = ReadHostFile("events.jsonl");
  ASSERT_EQ(mkfifo("events.fifo", 0644), 0);
  std::string got;
  std::thread reader([&got] {
    int fd = open("events.fifo", O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
    close(fd);
  });
  const int code = Run(
      [](const ChildProcess& station) {
        while (!station.Ended() && ReadHostFile("trace.txt").empty()) Pause();
        std::filesystem::rename("events.fifo", "events.fifo.1");
      },
      "events.fifo");
  // A reader still waiting for a writer (the station opened some other file) is let go.
  int writer = open("events.fifo.1", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) close(writer);
  reader.join();
  EXPECT_EQ(code, 0) << ReadHostFile("errors.txt");
  EXPECT_FALSE(std::filesystem::exists("events.fifo"));
  EXPECT_EQ(got, wholeEvents);
}

}  // namespace
