// The transmitter's key on a serial port, end to end: the built program runs with a stand-in
// for the port's modem-control lines preloaded, which records every request. The line
// follows RTS as the trace tells it, in the sense asked for, and is released at every end;
// a port that cannot key a transmitter is refused at the start.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pc/station/machine_api.h"
#include "tests/support/child_process.h"
#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "tests/support/shell.h"
#include "tests/support/veska_binary.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string FakePortLibrary = VESKA_FAKE_SERIAL_PORT;
constexpr int RawRate = 22050;
constexpr int DiskWriteErrorExit = 101;
// About 6.9 s on the air: far longer than the two seconds that a break waits for the
// program to look at its keys, so a break stop comes long before the send's end.
constexpr char LongSequence[] = "123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456";

struct Binding {
  const char* name;
  const char* suffix;  // after the device
  const char* line;    // as the record names it
  const char* other;
  bool invert;
};
void PrintTo(const Binding& b, std::ostream* os) { *os << b.name; }

const Binding Rts{"Rts", "", "rts", "dtr", false};

// One request of the record: "BIS RTS -> rts dtr".
struct Request {
  std::string name, bits;
  std::vector<std::string> lines;  // up after it
};

std::vector<Request> ParseRecord(const std::string& text) {
  std::vector<Request> requests;
  for (const std::string& line : TextLines(text)) {
    std::istringstream words(line);
    Request r;
    words >> r.name;
    for (std::string w; words >> w && w != "->";) r.bits += (r.bits.empty() ? "" : " ") + w;
    for (std::string w; words >> w;)
      if (w != "-") r.lines.push_back(w);
    requests.push_back(r);
  }
  return requests;
}

bool Up(const Request& r, const std::string& line) {
  return std::find(r.lines.begin(), r.lines.end(), line) != r.lines.end();
}
bool Keyed(const Request& r, const Binding& b) { return Up(r, b.line) != b.invert; }

// Whether RTS was on after each change that the trace shows, in order.
std::vector<bool> RtsChanges(const std::string& trace) {
  std::vector<bool> changes;
  for (const std::string& line : TextLines(trace)) {
    std::istringstream words(line);
    std::string ms, event, state;
    words >> ms >> event >> state;
    if (event == "RTS") changes.push_back(state == "on");
  }
  return changes;
}

double LastRtsOffMs(const std::string& trace) {
  double last = -1;
  for (const std::string& line : TextLines(trace)) {
    std::istringstream words(line);
    double ms;
    std::string event, state;
    if (words >> ms >> event >> state && event == "RTS" && state == "off") last = ms;
  }
  return last;
}

class PttPort : public ::testing::Test {
 protected:
  void SetUp() override { WriteHostFile("ttyFAKE0", ""); }

  std::string Port() const { return (dir_.Path() / "ttyFAKE0").string(); }
  std::string RecordPath() const { return (dir_.Path() / "record.txt").string(); }
  std::vector<Request> Record() const { return ParseRecord(fs::exists(RecordPath()) ? ReadHostFile(RecordPath()) : ""); }

  // The environment that puts the stand-in in front of the port, for a shell command line.
  std::string Environment(int failAt = 0) const {
    std::string env = "LD_PRELOAD=" + ShellQuoted(FakePortLibrary) + " VESKA_FAKE_PORT=" + ShellQuoted(Port()) +
                      " VESKA_FAKE_PORT_RECORD=" + ShellQuoted(RecordPath());
    if (failAt) env += " VESKA_FAKE_PORT_FAIL=" + std::to_string(failAt);
    return env + " ";
  }

  // veska with the stand-in, standard input from /dev/null, the console in console.txt.
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& words) {
    int in = open("/dev/null", O_RDONLY), out = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string port = Port(), record = RecordPath();
    auto child = std::make_unique<ChildProcess>(Veska, words, in, out, "errors.txt", [port, record] {
      setenv("LD_PRELOAD", FakePortLibrary.c_str(), 1);
      setenv("VESKA_FAKE_PORT", port.c_str(), 1);
      setenv("VESKA_FAKE_PORT_RECORD", record.c_str(), 1);
      rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
    });
    close(in);
    close(out);
    return child;
  }

  static std::optional<int> Wait(ChildProcess& child) {
    return child.Wait([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
  }

  // Waits until the record shows the line keyed; false when the child ended first.
  bool WaitForKey(ChildProcess& child, const Binding& b) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < giveUp && !child.Ended()) {
      for (const Request& r : Record())
        if ((r.name == "BIS" || r.name == "BIC") && Keyed(r, b)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Every change made on the chosen line only, the open's release first, then one change
  // for each that the trace shows of RTS, then the release at the end.
  void ExpectLineFollowedTheTrace(const Binding& b, const std::string& trace) {
    std::vector<Request> record = Record();
    ASSERT_GE(record.size(), 2u);
    EXPECT_EQ(record[0].name, "GET") << "the port is asked for its lines first";
    // An inverted line keys on a drop, so the close must not drop the lines as a hang-up.
    EXPECT_EQ(record[1].name == "NOHUPCL", b.invert) << ReadHostFile(RecordPath());
    std::vector<bool> keyed;
    for (size_t i = 1; i < record.size(); ++i) {
      if (record[i].name != "BIS" && record[i].name != "BIC") continue;
      EXPECT_EQ(record[i].bits, std::string(b.line == std::string("rts") ? "RTS" : "DTR")) << "request " << i;
      EXPECT_TRUE(Up(record[i], b.other)) << "the other line stays as the open set it";
      keyed.push_back(Keyed(record[i], b));
    }
    std::vector<bool> expected = {false};
    for (bool on : RtsChanges(trace)) expected.push_back(on);
    expected.push_back(false);
    EXPECT_EQ(keyed, expected) << ReadHostFile(RecordPath());
    EXPECT_EQ(record.back().name, "CLOSE");
    EXPECT_FALSE(Keyed(record.back(), b)) << "released after the close too\n" << ReadHostFile(RecordPath());
  }

  void ExpectReleasedAtTheEnd(const Binding& b) {
    std::vector<Request> record = Record();
    ASSERT_FALSE(record.empty());
    EXPECT_FALSE(Keyed(record.back(), b)) << ReadHostFile(RecordPath());
    EXPECT_TRUE(std::any_of(record.begin(), record.end(),
                            [&](const Request& r) { return (r.name == "BIS" || r.name == "BIC") && Keyed(r, b); }))
        << "the line was never keyed, so its release shows nothing\n"
        << ReadHostFile(RecordPath());
  }

  ScratchDirectory dir_{"veska-ptt"};
};

// ---- The line follows RTS -------------------------------------------------------------------

class PttBinding : public PttPort, public ::testing::WithParamInterface<Binding> {};

TEST_P(PttBinding, FollowsRtsThroughASendAndIsReleasedAtItsEnd) {
  const Binding& b = GetParam();
  auto child = Start({"--ptt", Port() + b.suffix, "--trace", "trace.txt", "--start-time", StartTime, "$3f8,4", "12345"});
  EXPECT_EQ(Wait(*child), 0) << ReadHostFile("errors.txt");
  const std::string trace = ReadHostFile("trace.txt");
  ASSERT_EQ(RtsChanges(trace), (std::vector<bool>{true, false})) << trace;
  ExpectLineFollowedTheTrace(b, trace);
}

INSTANTIATE_TEST_SUITE_P(Lines, PttBinding,
                         ::testing::Values(Rts, Binding{"RtsNamed", ":rts", "rts", "dtr", false},
                                           Binding{"Dtr", ":dtr", "dtr", "rts", false},
                                           Binding{"RtsInverted", ":invert", "rts", "dtr", true},
                                           Binding{"DtrInverted", ":dtr:invert", "dtr", "rts", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PttPort, FollowsTheHoldOfAReceivedCallAndIsReleasedAtTheKeyThatEndsReceiving) {
  WriteHostFile("veska.cfg", "12345 PTT Alarm\r\n");
  ASSERT_EQ(Shell(MakeCalls() + " calls.wav " + std::to_string(RawRate) + " 0 +0.3 12345 +0.2"), 0);
  auto child = Start({"--ptt", Port(), "--audio", "calls.wav", "--trace", "trace.txt", "--start-time", StartTime, "$3f8,4"});
  EXPECT_EQ(Wait(*child), 0) << ReadHostFile("errors.txt");
  const std::string trace = ReadHostFile("trace.txt");
  ASSERT_EQ(RtsChanges(trace), (std::vector<bool>{true, false})) << trace;
  ExpectLineFollowedTheTrace(Rts, trace);
}

// ---- Released at every stop -------------------------------------------------------------------

TEST_F(PttPort, IsReleasedAtABreakStopInALongSend) {
  // The same send unbroken, without a port, to know where it ends.
  ASSERT_EQ(Shell(ShellQuoted(Veska) + " --trace whole.txt '$3f8,4' " + LongSequence + " </dev/null >/dev/null"), 0);
  const double wholeEndMs = LastRtsOffMs(ReadHostFile("whole.txt"));
  auto child = Start({"--ptt", Port(), "--trace", "trace.txt", "--start-time", StartTime, "$3f8,4", LongSequence});
  ASSERT_TRUE(WaitForKey(*child, Rts)) << ReadHostFile("errors.txt");
  child->Signal(SIGINT);
  EXPECT_EQ(Wait(*child), 0) << ReadHostFile("errors.txt");
  const std::string trace = ReadHostFile("trace.txt");
  EXPECT_LT(LastRtsOffMs(trace), wholeEndMs) << "the break stopped the send before its end";
  ExpectLineFollowedTheTrace(Rts, trace);
}

TEST_F(PttPort, IsReleasedWhenAFatalSignalEndsTheProcess) {
  auto child = Start({"--ptt", Port() + ":dtr:invert", "--start-time", StartTime, "$3f8,4", LongSequence});
  const Binding dtrInverted{"DtrInverted", ":dtr:invert", "dtr", "rts", true};
  ASSERT_TRUE(WaitForKey(*child, dtrInverted)) << ReadHostFile("errors.txt");
  child->Signal(SIGQUIT);
  EXPECT_EQ(Wait(*child), std::nullopt) << "the signal ended the process";
  ExpectReleasedAtTheEnd(dtrInverted);
}

// The log takes the first call's record and then meets a file-size limit: the second call,
// which comes while the first one's hold keys the transmitter, stops the program.
TEST_F(PttPort, IsReleasedAtTheProgramsOwnErrorStop) {
  WriteHostFile("veska.cfg", "12345 PTT Alarm\r\n");
  ASSERT_EQ(Shell(MakeCalls() + " calls.wav " + std::to_string(RawRate) + " 0 +0.3 12345 +0.3 23456 +0.5"), 0);
  const std::string veska = ShellQuoted(Veska) + " --audio calls.wav --start-time " + StartTime;
  ASSERT_EQ(Shell(veska + " '$3f8,4' </dev/null >/dev/null 2>&1"), 0);
  const std::vector<std::string> records = TextLines(ReadHostFile("veska.log"));
  ASSERT_EQ(records.size(), 2u) << ReadHostFile("veska.log");
  constexpr size_t LimitBytes = 1024;  // ulimit -f 1
  const size_t first = records[0].size() + 1, second = records[1].size() + 1;
  WriteHostFile("veska.log", std::string(LimitBytes - first - second / 2 - 2, 'x') + "\r\n");
  const std::string command = Environment() + "bash -c " +
                              ShellQuoted("ulimit -f 1; exec " + veska + " --ptt " +
                                          ShellQuoted(Port()) + " '$3f8,4' </dev/null >/dev/null 2>errors.txt");
  EXPECT_EQ(Shell(command), DiskWriteErrorExit) << ReadHostFile("errors.txt");
  ExpectReleasedAtTheEnd(Rts);
}

TEST_F(PttPort, IsReleasedAtAMachineErrorOfAnotherOutput) {
  // The transmitter's audio grows by 94 KiB a second: it meets the limit within the send.
  const std::string command =
      Environment() + "bash -c " +
      ShellQuoted("ulimit -f 16; exec " + ShellQuoted(Veska) + " --ptt " + ShellQuoted(Port()) +
                  " --tx-audio tx.wav --start-time " + StartTime + " '$3f8,4' 12345 </dev/null >/dev/null 2>errors.txt");
  EXPECT_EQ(Shell(command), pc::MachineErrorExit);
  const std::string errors = ReadHostFile("errors.txt");
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  ExpectReleasedAtTheEnd(Rts);
}

TEST_F(PttPort, APortThatFailsToKeyIsAMachineErrorAndTheLineIsStillReleased) {
  // The first change is the open's release, the second the key, which fails once.
  const std::string command = Environment(2) + ShellQuoted(Veska) + " --ptt " + ShellQuoted(Port()) +
                              " --trace trace.txt --start-time " + StartTime +
                              " '$3f8,4' 12345 </dev/null >/dev/null 2>errors.txt";
  EXPECT_EQ(Shell(command), pc::MachineErrorExit);
  const std::string errors = ReadHostFile("errors.txt");
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_EQ(errors.rfind("veska: --ptt " + Port() + ": ", 0), 0u) << errors;
  std::vector<Request> record = Record();
  auto failed = std::find_if(record.begin(), record.end(), [](const Request& r) { return r.name == "BIS-FAILED"; });
  ASSERT_NE(failed, record.end()) << ReadHostFile(RecordPath());
  EXPECT_TRUE(std::any_of(failed + 1, record.end(), [](const Request& r) { return r.name == "BIC"; }))
      << "a release is still tried after the failed key\n"
      << ReadHostFile(RecordPath());
  EXPECT_FALSE(Keyed(record.back(), Rts)) << ReadHostFile(RecordPath());
}

// ---- Refused at the start ---------------------------------------------------------------------

struct RefusedCase {
  const char* name;
  std::string device;  // "pty" for a pseudo-terminal made by the test
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class PttRefused : public ::testing::TestWithParam<RefusedCase> {
 protected:
  ScratchDirectory dir_{"veska-ptt-refused"};
};

TEST_P(PttRefused, IsOneLineOnStandardErrorAndAMachineErrorBeforeTheProgramRuns) {
  std::string device = GetParam().device;
  int master = -1;
  if (device == "pty") {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    device = ptsname(master);
  }
  WriteHostFile("plain-file", "");
  CommandRun run = RunCommand(ShellQuoted(Veska) + " --ptt " + ShellQuoted(device) + " '$3f8,4' 12345");
  if (master >= 0) close(master);
  EXPECT_EQ(run.exitCode, pc::MachineErrorExit) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.err.rfind("veska: --ptt ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(device), std::string::npos) << run.err;
  EXPECT_TRUE(run.out.empty()) << "the program did not run: " << run.out;
}

INSTANTIATE_TEST_SUITE_P(Devices, PttRefused,
                         ::testing::Values(RefusedCase{"PseudoTerminal", "pty"},
                                           RefusedCase{"PlainFile", "plain-file"},
                                           RefusedCase{"MissingDevice", "/nonexistent/ttyUSB0"},
                                           RefusedCase{"Directory", "."},
                                           RefusedCase{"UnknownSuffix", "/nonexistent/ttyUSB0:foo"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
