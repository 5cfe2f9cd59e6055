// Every way the program ends once the hardware is installed leaves the PC safe: both
// vectors given back, the transmitter released, the speaker silent, the parallel data
// lines at 0, no UART interrupts and the master controller's priorities as at power-on.
// Seen from outside through the trace of the real binary, and inside through the port log.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pit.h"
#include "platform/speaker.h"
#include "platform/platform.h"
#include "hardware/serial_port.h"
#include "program/main_sequence.h"
#include "hardware/timer_tick.h"
#include "pc/station/machine_api.h"
#include "tests/support/child_process.h"
#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "tests/support/power_on_vectors.h"
#include "tests/support/shell.h"
#include "tests/support/timer_clock.h"
#include "tests/support/veska_binary.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::ClocksPerSecond;
using testing_support::ClocksPerTick;
using testing_support::MakeCalls;
using testing_support::PowerOnVectors;
using testing_support::ReadHostFile;
using testing_support::ReadUntil;
using testing_support::ScratchDirectory;
using testing_support::Shell;
using testing_support::StartTime;
using testing_support::Veska;
using testing_support::WriteHostFile;

constexpr int RawRate = 22050;
constexpr uint8_t SerialVector = 0x0C;  // IRQ 4
constexpr uint16_t ModemBase = 0x3F8;
constexpr uint16_t CtrlCKey = 0x2E03;
constexpr uint8_t DosAccessDenied = 5;
constexpr uint8_t DosDeviceWriteFault = 160;
constexpr uint8_t NoUartInterrupts = 0x00;        // IER
constexpr uint8_t PowerOnPriorityCommand = 0xC7;  // OCW2 set-priority: level 7 lowest, 0 highest
// Every timed output at once, and a send that keeps the ticks coming before the record.
constexpr char AllReactions[] = "12345 BELL PTT LPT5 Alarm\r\n";
constexpr char AllReactionsAndAck[] = "12345 BELL PTT LPT5 ACK Alarm\r\n";

// A recording of half a second of silence and the call 12345; with `tail` seconds after it.
void MakeRecording(const std::string& path, const std::string& tail) {
  ASSERT_EQ(Shell(MakeCalls() + " " + path + " " + std::to_string(RawRate) + " 0 +0.5 12345 " + tail), 0);
}

// ---- The trace of a run -------------------------------------------------------------

struct TraceSummary {
  std::map<std::string, std::vector<std::string>> vectors;  // "08" -> every address set
  std::vector<std::string> rts, speaker, lpt;               // every such event, in order
};

TraceSummary ReadTrace(const std::string& path) {
  TraceSummary t;
  std::istringstream in(ReadHostFile(path));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string ms, event, a, b;
    words >> ms >> event >> a >> b;
    if (event == "VECTOR") t.vectors[a].push_back(b);
    if (event == "RTS") t.rts.push_back(a);
    if (event == "SPEAKER") t.speaker.push_back(a);
    if (event == "LPT") t.lpt.push_back(a);
  }
  return t;
}

// What the trace must show: each vector hooked once and given back, then every line at rest.
void ExpectLeftSafe(const TraceSummary& t) {
  static const std::map<std::string, std::string> original = PowerOnVectors();
  for (const auto& [vector, address] : original) {
    auto found = t.vectors.find(vector);
    ASSERT_NE(found, t.vectors.end()) << "vector " << vector << " was hooked";
    ASSERT_EQ(found->second.size(), 2u) << "vector " << vector << " set once and given back once";
    EXPECT_NE(found->second.front(), address) << "vector " << vector << " hooked";
    EXPECT_EQ(found->second.back(), address) << "vector " << vector << " given back";
  }
  if (!t.rts.empty()) {
    EXPECT_EQ(t.rts.back(), "off") << "transmitter released";
  }
  if (!t.speaker.empty()) {
    EXPECT_EQ(t.speaker.back(), "off") << "speaker silent";
  }
  ASSERT_FALSE(t.lpt.empty());
  EXPECT_EQ(t.lpt.back(), "00") << "data lines at 0";
}

// Running outputs at the moment of the stop, so that the stop had something to undo.
void ExpectOutputsWereRunning(const TraceSummary& t) {
  EXPECT_NE(std::find(t.rts.begin(), t.rts.end(), "on"), t.rts.end()) << "transmitter keyed";
  EXPECT_NE(std::find(t.speaker.begin(), t.speaker.end(), "on"), t.speaker.end()) << "alarm sounding";
  EXPECT_NE(std::find(t.lpt.begin(), t.lpt.end(), "05"), t.lpt.end()) << "pulse on the data lines";
}

// ---- Exits of the binary ------------------------------------------------------------

struct BinaryExit {
  std::string name;
  std::string config;     // "" for none
  bool logIsDirectory;    // veska.log cannot be opened for writing
  std::string recordingTail;  // what follows the call in the recording
  std::string programArguments;
  int exitCode;
  bool outputsRunning;    // the stop comes in the middle of the alarm, hold and pulse
};
void PrintTo(const BinaryExit& c, std::ostream* os) { *os << c.name; }

class BinaryExitTest : public ::testing::TestWithParam<BinaryExit> {};

TEST_P(BinaryExitTest, LeavesThePcSafe) {
  const BinaryExit& c = GetParam();
  ScratchDirectory scratch("veska-exit");
  if (!c.config.empty()) WriteHostFile("veska.cfg", c.config);
  if (c.logIsDirectory) fs::create_directory("veska.log");
  MakeRecording("calls.wav", c.recordingTail);
  std::string command = Veska + " --audio calls.wav --trace trace.txt --start-time " + StartTime + " " +
                        c.programArguments + " > console.txt 2> errors.txt";
  EXPECT_EQ(Shell(command), c.exitCode) << ReadHostFile("errors.txt");
  TraceSummary t = ReadTrace("trace.txt");
  ExpectLeftSafe(t);
  if (c.outputsRunning) ExpectOutputsWereRunning(t);
}

// The recording ends right after the call's tail: the hold of about 1.04 s and the alarm
// of about 5.4 s that the call starts are still running then, and the run ends once they
// are over.
INSTANTIATE_TEST_SUITE_P(
    Exits, BinaryExitTest,
    ::testing::Values(
        BinaryExit{"EndOfRecordingMidAlarm", AllReactions, false, "", "'$3f8,4'", 0, true},
        BinaryExit{"EndOfRecordingIdle", "", false, "+1", "'$3f8,4'", 0, false},
        BinaryExit{"LogFileNotWritable", AllReactions, true, "+1", "'$3f8,4'", DosAccessDenied, false},
        BinaryExit{"PrinterFailsMidAlarm", AllReactionsAndAck, false, "+1", "'$3f8,4' /D", DosDeviceWriteFault,
                   true}),
    [](const auto& info) { return info.param.name; });

TEST(BinarySendExit, LeavesThePcSafeAfterTheLastTone) {
  ScratchDirectory scratch("veska-exit-send");
  for (const char* call : {"12345", "U", "ACH"}) {
    std::string command = Veska + " --trace trace.txt '$3f8,4' " + call + " > console.txt 2> errors.txt";
    EXPECT_EQ(Shell(command), 0) << call << ": " << ReadHostFile("errors.txt");
    TraceSummary t = ReadTrace("trace.txt");
    ExpectLeftSafe(t);
    EXPECT_EQ(t.rts, (std::vector<std::string>{"on", "off"})) << call;
  }
}

// A child reading raw audio from a pipe that stays open, so that only a signal ends it.
class StreamedChild {
 public:
  StreamedChild() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    process_.emplace(Veska,
                     std::vector<std::string>{"--audio", "-", "--rate", std::to_string(RawRate), "--trace",
                                              "trace.txt", "--start-time", StartTime, "$3f8,4"},
                     in[0], out[1], "");
    close(in[0]);
    close(out[1]);
    audio_ = in[1];
    console_ = out[0];
  }
  ~StreamedChild() {
    if (audio_ >= 0) close(audio_);
    close(console_);
    process_.reset();
  }
  void Feed(const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = write(audio_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) throw std::runtime_error("audio pipe");
      done += static_cast<size_t>(n);
    }
  }
  // Reads the console until `text` has appeared (a hanging child fails the test instead of
  // stopping the suite).
  bool WaitForConsole(const std::string& text) { return ReadUntil(console_, text, console); }
  // Signals the child and returns its exit code, or nullopt if it did not end by itself.
  std::optional<int> StopWith(int signal) {
    process_->Signal(signal);
    return process_->Wait([this] {
      char buffer[4096];
      pollfd p{console_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) (void)read(console_, buffer, sizeof buffer);
    });
  }
  std::string console;

 private:
  std::optional<ChildProcess> process_;
  int audio_ = -1, console_ = -1;
};

struct SignalCase {
  const char* name;
  int signal;
  bool midAlarm;  // stop after the call started its outputs, or before any call
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class SignalExit : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalExit, EndsLikeAKeyAndLeavesThePcSafe) {
  const SignalCase& c = GetParam();
  ScratchDirectory scratch("veska-exit-signal");
  WriteHostFile("veska.cfg", AllReactions);
  // The console reaches the pipe when the spinner flushes it, so a lone tone shows that
  // receiving has begun; the call then starts every timed output.
  ASSERT_EQ(Shell(MakeCalls() + " tone.raw " + std::to_string(RawRate) + " 0 +0.2 1 +0.3"), 0);
  // The second call, logged about 0.65 s after the first, shows that ticks have passed since
  // the first was handled, so its outputs are running (the hold for about 1 s) when the
  // signal comes. The lone tone after it makes the spinner flush the console.
  MakeRecording("call.raw", "+0.3 23456 +0.3 1 +0.2");
  {
    StreamedChild child;
    child.Feed(ReadHostFile("tone.raw"));
    ASSERT_TRUE(child.WaitForConsole("Taste")) << "receive mode started";
    if (c.midAlarm) {
      child.Feed(ReadHostFile("call.raw"));
      ASSERT_TRUE(child.WaitForConsole("12345 - Mo,04.03.24")) << child.console;
      ASSERT_TRUE(child.WaitForConsole("23456 - Mo,04.03.24")) << child.console;
    }
    std::optional<int> code = child.StopWith(c.signal);
    ASSERT_TRUE(code.has_value()) << "ended by itself";
    EXPECT_EQ(*code, 0);
  }
  TraceSummary t = ReadTrace("trace.txt");
  ExpectLeftSafe(t);
  if (c.midAlarm) ExpectOutputsWereRunning(t);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalExit,
                         ::testing::Values(SignalCase{"InterruptMidAlarm", SIGINT, true},
                                           SignalCase{"TerminateMidAlarm", SIGTERM, true},
                                           SignalCase{"InterruptIdle", SIGINT, false},
                                           SignalCase{"TerminateIdle", SIGTERM, false},
                                           SignalCase{"HangUpMidAlarm", SIGHUP, true},
                                           SignalCase{"HangUpIdle", SIGHUP, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The same exits in-process, seen in the port log --------------------------------

struct PortRun {
  std::string name;
  std::string config;
  bool logIsDirectory;
  bool printerEcho;
  uint8_t irq;
  std::string recordingTail;    // "" with keyAtMs, which then ends the run
  uint32_t keyAtMs;             // 0 for none
  bool send;                    // send mode instead of receiving
  int exitCode;
};
void PrintTo(const PortRun& c, std::ostream* os) { *os << c.name; }

struct IrqSetting {
  uint8_t vector;
  bool onSlave;
  const char* argument;
};
IrqSetting ForIrq(uint8_t irq) {
  return irq == 9 ? IrqSetting{0x71, true, "$3f8,9"} : IrqSetting{SerialVector, false, "$3f8,4"};
}

std::optional<uint8_t> LastWrite(IoPort port) {
  std::optional<uint8_t> last;
  for (const pc::PortAccess& a : pc::PortLog())
    if (a.isWrite && a.port == port.address) last = a.value;
  return last;
}

class InProcessExit : public ::testing::TestWithParam<PortRun> {};

TEST_P(InProcessExit, LastWritesLeaveEveryLineAtRest) {
  const PortRun& c = GetParam();
  const IrqSetting irq = ForIrq(c.irq);
  ScratchDirectory scratch("veska-exit-ports");
  if (!c.config.empty()) WriteHostFile("veska.cfg", c.config);
  if (c.logIsDirectory) fs::create_directory("veska.log");
  pc::MachineOptions options;
  options.captureConsole = true;
  options.modemBase = ModemBase;
  options.modemIrq = c.irq;
  options.startTime = pc::CivilTime{2024, 3, 4, 9, 7, 0};
  std::vector<std::string> arguments = {irq.argument};
  if (c.send) {
    arguments.push_back("12345");
  } else {
    MakeRecording("calls.wav", c.recordingTail);
    options.audioPath = "calls.wav";
  }
  if (c.printerEcho) arguments.push_back("/D");
  pc::PowerOn(options, arguments);
  const FarAddress tick = GetInterruptVector(TimerTickVector), serial = GetInterruptVector(irq.vector);
  if (c.keyAtMs != 0) pc::PressKeyAt(static_cast<uint64_t>(c.keyAtMs) * ClocksPerSecond / 1000, CtrlCKey);
  pc::ClearPortLog();

  EXPECT_EQ(pc::RunProgram(ProgramMain), c.exitCode) << pc::ConsoleBytes();

  EXPECT_EQ(GetInterruptVector(TimerTickVector), tick);
  EXPECT_EQ(GetInterruptVector(irq.vector), serial);
  const IoPort base{ModemBase};
  EXPECT_EQ(LastWrite(base + UartOffset::Ier), NoUartInterrupts);
  std::optional<uint8_t> mcr = LastWrite(base + UartOffset::Mcr);
  ASSERT_TRUE(mcr.has_value());
  EXPECT_EQ(*mcr & Mcr::Rts, 0) << "transmitter released";
  std::optional<uint8_t> gate = LastWrite(SpeakerGate::Port);
  ASSERT_TRUE(gate.has_value());
  EXPECT_EQ(*gate & SpeakerGate::SpeakerOn, 0) << "speaker silent";
  EXPECT_EQ(LastWrite(Lpt::Data), 0);
  EXPECT_EQ(LastWrite(Pic::MasterCommand), PowerOnPriorityCommand) << "level 0 highest again";
  if (irq.onSlave) {
    EXPECT_EQ(LastWrite(Pic::SlaveCommand), PowerOnPriorityCommand);
  }
  EXPECT_FALSE(HardwareInstalled());

  // Nothing of the program runs any more: time passes without a single port write.
  size_t writes = pc::PortLog().size();
  pc::AdvanceClocks(ClocksPerTick * 40);
  EXPECT_EQ(pc::PortLog().size(), writes);
  pc::PowerOff();
}

// The call ends 0.85 s into the recording and is handled about 0.15 s later; a key at
// 1.3 s finds the hold (to about 2 s) and the alarm (to about 6.4 s) running.
INSTANTIATE_TEST_SUITE_P(
    Exits, InProcessExit,
    ::testing::Values(PortRun{"EndOfRecordingMidAlarm", AllReactions, false, false, 4, "", 0, false, 0},
                      PortRun{"EndOfRecordingMidAlarmOnIrq9", AllReactions, false, false, 9, "", 0, false, 0},
                      PortRun{"BreakKeyMidHold", AllReactions, false, false, 4, "+10", 1300, false, 0},
                      PortRun{"LogFileNotWritable", AllReactions, true, false, 4, "+1", 0, false, DosAccessDenied},
                      PortRun{"PrinterFailsMidAlarm", AllReactionsAndAck, false, true, 4, "+1", 0, false,
                              DosDeviceWriteFault},
                      PortRun{"SendFinished", "", false, false, 4, "", 0, true, 0},
                      PortRun{"SendFinishedOnIrq9", "", false, false, 9, "", 0, true, 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
