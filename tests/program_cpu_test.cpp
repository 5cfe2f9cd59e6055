// The real VESKA.COM on the virtual PC's emulated CPU (--program), compared with the
// linked-in build on the same command lines, recordings and machine options: the log, the
// console, the exit codes and the trace's port writes must agree; and a fault that only
// the .COM's own machine code can have (a serial handler without its EOI) shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/command_line_table.h"
#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "tests/support/shell.h"
#include "tests/support/veska_binary.h"

namespace {

using testing_support::CommandRun;
using testing_support::ReadHostFile;
using testing_support::RunCommand;
using testing_support::Samples;
using testing_support::ShellQuoted;
using testing_support::ShellWords;
using testing_support::StartTime;
using testing_support::TemporaryDirectory;
using testing_support::TextLines;
using testing_support::Veska;
using testing_support::WriteHostFile;

const std::string Com = VESKA_COM_FILE;
const std::string ComMap = VESKA_COM_MAP;
const std::string Recording = Samples + "calls.flac";

constexpr size_t LongestTail = 126;  // what a DOS command tail holds
constexpr double ClockMs = 1000.0 / 1193182.0;
// The .COM's instructions take time that the linked-in code does not: its start-up
// (clearing .bss) about 2.3 ms, handling a call a few ms more. Every port write of the
// demo lies within this much of the linked-in one.
constexpr double DemoToleranceMs = 8.0;
// Within a send, the time from one port write to the next (a tone's length, the gap
// between its writes): the .COM's delay loop reads the timer less often than the
// linked-in one, and the code between two tones takes its time.
constexpr double SendToleranceClocks = 60;

const std::vector<std::string> DemoCalls = {
    "12345 - Mo,04.03.24 09:07 -> Fire brigade, full alarm",
    "23456 - Mo,04.03.24 09:07 -> Gate opened",
    "11111 - Mo,04.03.24 09:07 -> Test call, acknowledged",
    "40320 - Mo,04.03.24 09:07 -> Relayed to the fire brigade",
    "77777 - Mo,04.03.24 09:07 -> ",
};

struct VeskaRun {
  int exitCode;
  std::string console, err, log, trace;
};

// Runs veska in a fresh directory (with the sample's veska.cfg when `config`), the .COM
// when `program` names one.
VeskaRun RunVeska(const std::string& program, const std::vector<std::string>& machineOptions,
             const std::vector<std::string>& arguments, bool config = true) {
  TemporaryDirectory dir("veska-cpu");
  if (config) std::filesystem::copy_file(Samples + "veska.cfg", dir.Path() / "veska.cfg");
  std::vector<std::string> words;
  if (!program.empty()) words = {"--program", program};
  words.insert(words.end(), machineOptions.begin(), machineOptions.end());
  words.push_back("--");
  words.insert(words.end(), arguments.begin(), arguments.end());
  CommandRun run = RunCommand("cd " + ShellQuoted(dir.Path().string()) + " && " + ShellQuoted(Veska) + ShellWords(words) +
                              " </dev/null");
  VeskaRun result{run.exitCode, run.out, run.err, "", ""};
  if (std::filesystem::exists(dir.Path() / "veska.log")) result.log = ReadHostFile((dir.Path() / "veska.log").string());
  if (std::filesystem::exists(dir.Path() / "trace.txt")) result.trace = ReadHostFile((dir.Path() / "trace.txt").string());
  return result;
}

std::vector<std::string> DemoOptions(const std::string& irqOptions = "") {
  std::vector<std::string> options = {"--audio", Recording, "--start-time", StartTime, "--trace", "trace.txt"};
  if (!irqOptions.empty()) options.insert(options.end(), {"--modem", irqOptions});
  return options;
}

// The console without the spinner's turns: how many the receive loop shows depends on
// how long its passes take.
std::string WithoutSpinner(const std::string& console) { return std::regex_replace(console, std::regex("([-|/\\\\]\r)+"), ""); }

struct TraceLine {
  double ms;
  std::string event;
};

// The trace with the .COM's own addresses made alike: its handlers lie at other offsets
// of segment 1000h, and its DOS start-up sets the break and critical-error vectors, which
// the linked-in program leaves to the host.
std::vector<TraceLine> Normalised(const std::string& trace) {
  std::vector<TraceLine> lines;
  for (const std::string& line : TextLines(trace)) {
    std::istringstream in(line);
    TraceLine t;
    in >> t.ms;
    std::getline(in >> std::ws, t.event);
    if (t.event.rfind("VECTOR 23 ", 0) == 0 || t.event.rfind("VECTOR 24 ", 0) == 0) continue;
    t.event = std::regex_replace(t.event, std::regex("^(VECTOR .. 1000:)[0-9A-F]{4}$"), "$1xxxx");
    lines.push_back(t);
  }
  return lines;
}

void ExpectSameWrites(const std::vector<TraceLine>& linked, const std::vector<TraceLine>& com, double toleranceMs) {
  ASSERT_EQ(linked.size(), com.size());
  for (size_t i = 0; i < linked.size(); ++i) {
    EXPECT_EQ(linked[i].event, com[i].event) << "line " << i;
    EXPECT_NEAR(linked[i].ms, com[i].ms, toleranceMs) << "line " << i << ": " << linked[i].event;
  }
}

std::string DemoLog() {
  std::string log;
  for (const std::string& line : DemoCalls) log += line + "\r\n";
  return log;
}

TEST(ProgramCpu, TheDemoOnTheComGivesTheLinkedInLogConsoleAndPortWrites) {
  VeskaRun linked = RunVeska("", DemoOptions(), {"$3f8,4"});
  VeskaRun com = RunVeska(Com, DemoOptions(), {"$3f8,4"});
  EXPECT_EQ(com.exitCode, 0) << com.err;
  EXPECT_EQ(com.err, "");
  EXPECT_EQ(com.log, DemoLog());
  EXPECT_EQ(com.log, linked.log);
  EXPECT_EQ(WithoutSpinner(com.console), WithoutSpinner(linked.console));
  ExpectSameWrites(Normalised(linked.trace), Normalised(com.trace), DemoToleranceMs);
  // The .COM's own handlers are in the vector table while it runs.
  EXPECT_NE(com.trace.find("VECTOR 23 1000:"), std::string::npos);
}

TEST(ProgramCpu, HelpUsageAndCommandLineErrorsAreTheLinkedInBytesAndExitCodes) {
  std::vector<std::vector<std::string>> lines = {{"/h"}, {"/?"}};
  for (const testing_support::SettingsCase& c : testing_support::SettingsCases)
    if (c.exitCode && ShellWords(c.arguments).size() <= LongestTail) lines.push_back(c.arguments);
  for (const std::vector<std::string>& arguments : lines) {
    VeskaRun linked = RunVeska("", {}, arguments, false);
    VeskaRun com = RunVeska(Com, {}, arguments, false);
    const std::string what = testing_support::PrintableBytes(ShellWords(arguments));
    EXPECT_EQ(com.exitCode, linked.exitCode) << what;
    EXPECT_EQ(com.console, linked.console) << what;
    EXPECT_EQ(com.err, linked.err) << what << ": the same English line of the stop";
  }
}

// The clock of each DIVISOR and SPEAKER write of a send, from the first tone on.
std::vector<double> ToneWrites(const std::vector<TraceLine>& trace, std::vector<std::string>& events) {
  std::vector<double> clocks;
  for (const TraceLine& t : trace) {
    if (t.event.rfind("DIVISOR", 0) != 0 && t.event.rfind("SPEAKER", 0) != 0 && t.event.rfind("RTS", 0) != 0) continue;
    clocks.push_back(t.ms / ClockMs);
    events.push_back(t.event);
  }
  return clocks;
}

TEST(ProgramCpu, ASendHasTheLinkedInDivisorsAndTxdTiming) {
  const std::vector<std::string> options = {"--start-time", StartTime, "--trace", "trace.txt"};
  VeskaRun linked = RunVeska("", options, {"$3f8,4", "04731"}, false);
  VeskaRun com = RunVeska(Com, options, {"$3f8,4", "04731"}, false);
  EXPECT_EQ(com.exitCode, 0) << com.err;
  EXPECT_EQ(com.console, linked.console);
  std::vector<std::string> linkedEvents, comEvents;
  const std::vector<double> a = ToneWrites(Normalised(linked.trace), linkedEvents);
  const std::vector<double> b = ToneWrites(Normalised(com.trace), comEvents);
  ASSERT_EQ(comEvents, linkedEvents);
  ASSERT_GE(a.size(), 12u);  // RTS, five tones of speaker and divisor, RTS again
  for (size_t i = 1; i < a.size(); ++i)
    EXPECT_NEAR(b[i] - b[i - 1], a[i] - a[i - 1], SendToleranceClocks) << linkedEvents[i - 1] << " to " << linkedEvents[i];
}

// An independent decoder hears the tones 0 to 4 that the .COM sends, as it hears the
// linked-in build's (the tones 5 to 9 and the repeat tone lie too far off for it).
TEST(ProgramCpu, ASendOfTheComIsHeardByAnIndependentDecoder) {
  TemporaryDirectory dir("veska-cpu-send");
  const std::string wav = (dir.Path() / "tx.wav").string();
  const CommandRun send = RunCommand(ShellQuoted(Veska) + " --program " + ShellQuoted(Com) + " --tx-audio " +
                                     ShellQuoted(wav) + " -- '$3f8,4' 01234 </dev/null");
  ASSERT_EQ(send.exitCode, 0) << send.err;
  const CommandRun heard = RunCommand(testing_support::Sox() + " -V1 " + ShellQuoted(wav) +
                                      " -t raw -r 22050 -e signed -b 16 -c 1 - | " + testing_support::MultimonNg() +
                                      " -q -a ZVEI1 -t raw -");
  EXPECT_EQ(testing_support::TextLines(heard.out), std::vector<std::string>{"ZVEI1: 01234"}) << heard.err;
}

TEST(ProgramCpu, ReceivesOnEveryIrqLineAndAnotherBase) {
  const std::vector<std::pair<std::string, std::string>> ports = {
      {"2F8,3", "$2f8,3"}, {"3F8,4", "$3f8,4"}, {"3E8,5", "$3e8,5"},
      {"2E8,7", "$2e8,7"}, {"3F8,9", "$3f8,9"}, {"2F8,2", "$2f8,2"},
  };
  for (const auto& [modem, port] : ports) {
    VeskaRun com = RunVeska(Com, DemoOptions(modem), {port});
    EXPECT_EQ(com.exitCode, 0) << port << ": " << com.err;
    EXPECT_EQ(com.log, DemoLog()) << port;
  }
}

// The handler's "OUT 20h, 20h": PortOut(Pic::MasterCommand, Pic::NonSpecificEoi) pushes
// the command and calls PortOut; the call becomes NOPs.
std::string ComWithoutSerialEoi() {
  std::string map = ReadHostFile(ComMap);
  std::smatch found;
  EXPECT_TRUE(std::regex_search(map, found, std::regex("0x0*([0-9a-f]+)\\s+SerialInterruptHandler\\(\\)")));
  const size_t handler = std::stoul(found[1], nullptr, 16) - 0x100;
  std::string com = ReadHostFile(Com);
  const std::string pushEoi = "\x66\x6a\x20";  // pushl $0x20
  const std::string callFar = "\x66\xe8";       // calll PortOut
  size_t push = com.find(pushEoi, handler);
  EXPECT_LT(push, handler + 0x100) << "no EOI in the serial handler";
  size_t call = com.find(callFar, push);
  EXPECT_LT(call, push + 12);
  com.replace(call, 6, std::string(6, '\x90'));
  return com;
}

TEST(ProgramCpu, AComWhoseSerialHandlerSkipsItsEoiStopsDecodingAfterTheFirstEdge) {
  TemporaryDirectory dir("veska-no-eoi");
  const std::string patched = (dir.Path() / "NOEOI.COM").string();
  WriteHostFile(patched, ComWithoutSerialEoi());
  VeskaRun com = RunVeska(patched, DemoOptions(), {"$3f8,4"});
  EXPECT_EQ(com.exitCode, 0) << com.err;
  // IRQ 4 stays in service: no later edge, and no tick either (the line is the highest).
  EXPECT_EQ(com.log, "");
  EXPECT_EQ(com.trace.find("SPEAKER"), std::string::npos);
  EXPECT_NE(com.console.find("zum Beenden"), std::string::npos);
}

TEST(ProgramCpu, AFileThatIsNoComAndTheCallNotesAreMachineErrors) {
  TemporaryDirectory dir("veska-no-com");
  const std::string empty = (dir.Path() / "EMPTY.COM").string();
  WriteHostFile(empty, "");
  VeskaRun noCom = RunVeska(empty, {}, {"/?"}, false);
  EXPECT_EQ(noCom.exitCode, 2);
  EXPECT_NE(noCom.err.find("is no .COM"), std::string::npos) << noCom.err;
  for (const std::vector<std::string>& notes : std::vector<std::vector<std::string>>{{"--events", "ev.jsonl"}, {"--on-call", "true"}}) {
    VeskaRun refused = RunVeska(Com, notes, {"/?"}, false);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.console, "");
    EXPECT_NE(refused.err.find(notes[0] + " cannot apply to --program"), std::string::npos) << refused.err;
  }
}

// Code that divides by zero and a jump into empty memory: a machine error naming the
// address, never a hang.
TEST(ProgramCpu, ACpuExceptionAndAJumpIntoNowhereAreMachineErrorsWithTheAddress) {
  TemporaryDirectory dir("veska-faults");
  const std::string divide = (dir.Path() / "DIVIDE.COM").string();
  WriteHostFile(divide, std::string("\x31\xc9\xf7\xf1", 4));  // xor cx,cx; div cx
  VeskaRun divided = RunVeska(divide, {}, {}, false);
  EXPECT_EQ(divided.exitCode, 2);
  EXPECT_NE(divided.err.find("CPU exception 00h at 1000:0102"), std::string::npos) << divided.err;
  const std::string jump = (dir.Path() / "JUMP.COM").string();
  WriteHostFile(jump, std::string("\xea\x00\x00\x00\x20", 5));  // jmp 2000:0000
  VeskaRun jumped = RunVeska(jump, {}, {}, false);
  EXPECT_EQ(jumped.exitCode, 2);
  EXPECT_NE(jumped.err.find("where no code is at 2000:0000"), std::string::npos) << jumped.err;
  const std::string unknown = (dir.Path() / "UNKNOWN.COM").string();
  WriteHostFile(unknown, std::string("\xb4\x30\xcd\x21", 4));  // mov ah,30h; int 21h
  VeskaRun asked = RunVeska(unknown, {}, {}, false);
  EXPECT_EQ(asked.exitCode, 2);
  EXPECT_NE(asked.err.find("unknown DOS function AH=30h"), std::string::npos) << asked.err;
}

}  // namespace
