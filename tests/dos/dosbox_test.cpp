// VESKA.COM in DOSBox. One DOSBox session (the test "dosbox_session", run with
// --session) runs every case below through RUN.COM and leaves, per case, the console
// bytes and RUN.COM's report in the session folder; the tests then compare them with the
// host build's run of the same command line and check the PC as the run left it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pc/station/machine_api.h"
#include "program/main_sequence.h"
#include "tests/support/command_line_table.h"
#include "tests/support/host_files.h"
#include "tests/support/shell.h"
#include "tests/support/timer_clock.h"

namespace fs = std::filesystem;
using testing_support::ClocksPerTick;
using testing_support::ReadHostFile;
using testing_support::ScratchDirectory;
using testing_support::TickMs;
using testing_support::WriteHostFile;

namespace {

const fs::path SessionFolder = DOSBOX_SESSION_FOLDER;
const fs::path BuildFolder = VESKA_BUILD_FOLDER;
const fs::path SourceFolder = VESKA_SOURCE_DIR;
constexpr size_t DosTailCapacity = 126;  // the PSP holds 127 bytes with the closing CR
constexpr uint16_t AnyKey = 0x2D78;
constexpr int KeyTick = 2;  // a receive run ends with a key two ticks after the start

constexpr int CriticalIgnore = 0;  // INT 24h's answers
constexpr int CriticalFail = 3;

enum class Kind { CommandLine, Restore, Send, IoErrorStop, CriticalErrorStop, Break, BreakInLongSend, LittleMemory, EnoughMemory };

struct DosCase {
  Kind kind;
  std::string tail;     // the command tail, bytes as DOS hands them over
  std::string options;  // RUN.COM's options
  bool withConfig;      // runs in a folder with veska.cfg
  int irq;
  int criticalAnswer = CriticalFail;  // the program's answer to a critical error
};

std::string Join(const std::vector<std::string>& words) {
  std::string tail;
  for (const std::string& w : words) tail += " " + w;
  return tail;
}

enum class Writes { Work, WriteNothing, RaiseCriticalError, RaiseCriticalErrorWithoutFail };

std::string Options(int keyTick, int breakTick, int uartBase, int maskIrq, Writes writes = Writes::Work) {
  std::string o;
  char buffer[16];
  if (keyTick) o += " K" + std::to_string(keyTick);
  if (breakTick) o += " B" + std::to_string(breakTick);
  std::snprintf(buffer, sizeof buffer, " U%X", uartBase);
  o += buffer;
  if (maskIrq) o += " M" + std::to_string(maskIrq);
  if (writes == Writes::WriteNothing) o += " F";
  if (writes == Writes::RaiseCriticalError) o += " C";
  if (writes == Writes::RaiseCriticalErrorWithoutFail) o += " I";
  return o;
}

struct Line {
  int irq;
  int uart;
};
// The lines under test and a UART for each. IRQ 2 is the cascade input: not masked first.
const Line Lines[] = {{3, 0x2F8}, {4, 0x3F8}, {5, 0x3F8}, {7, 0x3F8}, {9, 0x3F8}, {2, 0x3F8}};
int MaskFirst(int irq) { return irq == 2 ? 0 : irq; }

std::string PortArgument(const Line& line) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, " $%x,%d", line.uart, line.irq);
  return buffer;
}

const std::string LongSend = " $3f8,4 1234567";
const std::string LongTonesSend = " $3f8,4 KKK";
constexpr int BreakGraceTicks = 36;  // a break the program does not look for stops it after 2 s

const std::vector<DosCase>& Cases() {
  static const std::vector<DosCase> cases = [] {
    std::vector<DosCase> all;
    for (const testing_support::SettingsCase& c : testing_support::SettingsCases) {
      std::string tail = Join(c.arguments);
      if (tail.size() > DosTailCapacity) continue;  // no DOS command line holds it
      all.push_back({Kind::CommandLine, tail, Options(KeyTick, 0, 0x3F8, 0), false, 0});
    }
    for (const Line& line : Lines)
      for (bool withConfig : {false, true})
        all.push_back({Kind::Restore, PortArgument(line), Options(KeyTick, 0, line.uart, MaskFirst(line.irq)),
                       withConfig, line.irq});
    for (const char* sequence : {" 12345", " 11223", " 0473112"})
      all.push_back({Kind::Send, std::string(" $3f8,4") + sequence, Options(0, 0, 0x3F8, 4), false, 4});
    for (int irq : {4, 9, 2})
      all.push_back({Kind::IoErrorStop, PortArgument(Line{irq, 0x3F8}), Options(KeyTick, 0, 0x3F8, MaskFirst(irq), Writes::WriteNothing),
                     false, irq});
    for (int irq : {4, 2})
      all.push_back({Kind::CriticalErrorStop, PortArgument(Line{irq, 0x3F8}),
                     Options(KeyTick, 0, 0x3F8, MaskFirst(irq), Writes::RaiseCriticalError), false, irq});
    // In send mode the first console write while installed is message 8, after a call
    // of more than five digits.
    all.push_back({Kind::IoErrorStop, LongSend, Options(0, 0, 0x3F8, 4, Writes::WriteNothing), false, 4});
    all.push_back({Kind::CriticalErrorStop, LongSend, Options(0, 0, 0x3F8, 4, Writes::RaiseCriticalError), false, 4});
    // Where DOS allows no "fail", it would turn one into its abort, which ends the program
    // with its hooks in place: the program answers "ignore" and stops all the same.
    all.push_back({Kind::CriticalErrorStop, PortArgument(Line{4, 0x3F8}),
                   Options(KeyTick, 0, 0x3F8, 4, Writes::RaiseCriticalErrorWithoutFail), false, 4, CriticalIgnore});
    all.push_back({Kind::Break, " $3f8,4", Options(0, KeyTick, 0x3F8, 4), false, 4});
    all.push_back({Kind::LittleMemory, " $3f8,4", Options(KeyTick, 0, 0x3F8, 4) + " L24", false, 4});
    all.push_back({Kind::EnoughMemory, " $3f8,4", Options(KeyTick, 0, 0x3F8, 4) + " L40", false, 4});
    all.push_back({Kind::Break, " $3f8,4 12345", Options(0, KeyTick, 0x3F8, 4), false, 4});
    // Three tones of 3.5 s: a break as DOS reports it (INT 23h), and Ctrl-C's and
    // Ctrl-Break's keys as the BIOS stores them, which DOS does not see while the send
    // makes no DOS call.
    all.push_back({Kind::BreakInLongSend, LongTonesSend, Options(0, KeyTick, 0x3F8, 4), false, 4});
    for (const char* breakKey : {" X", " Z"})
      all.push_back({Kind::BreakInLongSend, LongTonesSend, Options(0, 0, 0x3F8, 4) + breakKey + std::to_string(KeyTick), false, 4});
    return all;
  }();
  return cases;
}

fs::path DriveC() { return SessionFolder / "c"; }
std::string CaseFile(char kind, size_t n) { return std::string(1, kind) + std::to_string(n); }

// ---- the session --------------------------------------------------------------------------

int RunSession() {
  fs::remove_all(SessionFolder);
  fs::create_directories(DriveC() / "CFG");
  fs::create_directories(SessionFolder / "home");
  fs::copy_file(BuildFolder / "VESKA.COM", DriveC() / "VESKA.COM");
  fs::copy_file(BuildFolder / "RUN.COM", DriveC() / "RUN.COM");
  fs::copy_file(SourceFolder / "samples" / "veska.cfg", DriveC() / "CFG" / "VESKA.CFG");

  std::string batch = "@ECHO OFF\r\nVESKA.COM /h > SCHALT\r\n";
  for (size_t n = 0; n < Cases().size(); ++n) {
    const DosCase& c = Cases()[n];
    WriteHostFile((DriveC() / CaseFile('T', n)).string(), c.tail);
    const std::string up = c.withConfig ? "..\\" : "";
    if (c.withConfig) batch += "CD CFG\r\n";
    batch += up + "RUN.COM " + up + CaseFile('R', n) + " " + up + CaseFile('T', n) + c.options + " > " + up +
             CaseFile('O', n) + "\r\n";
    if (c.withConfig) batch += "CD ..\r\n";
  }
  WriteHostFile((DriveC() / "CASES.BAT").string(), batch);

  // Headless, silent, and with a fixed speed; COM1 and COM2 are 8250s with nothing behind.
  const std::string config =
      "[sdl]\noutput=surface\n"
      "[dosbox]\nmachine=svga_s3\nmemsize=4\n"
      "[cpu]\ncore=normal\ncycles=fixed 20000\n"
      "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
      "[midi]\nmpu401=none\nmididevice=none\n[sblaster]\nsbtype=none\n[gus]\ngus=false\n"
      "[serial]\nserial1=dummy\nserial2=dummy\n"
      "[autoexec]\nmount c \"" + DriveC().string() + "\"\nc:\nCALL CASES.BAT\nexit\n";
  WriteHostFile((SessionFolder / "dosbox.conf").string(), config);
  const std::string command = "HOME=" + testing_support::ShellQuoted((SessionFolder / "home").string()) +
                              " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 100 dosbox -conf " +
                              testing_support::ShellQuoted((SessionFolder / "dosbox.conf").string()) + " > " +
                              testing_support::ShellQuoted((SessionFolder / "dosbox.log").string()) + " 2>&1";
  int code = testing_support::Shell(command);
  if (code != 0) std::fprintf(stderr, "dosbox ended with %d; see %s\n", code, (SessionFolder / "dosbox.log").c_str());
  return code;
}

// ---- the host build's run ---------------------------------------------------------------------

struct HostRun {
  int exitCode;
  std::string console;
};

HostRun RunOnHost(const std::string& tail, bool withConfig, bool pressKey) {
  ScratchDirectory scratch("veska_dosbox_host");
  if (withConfig) fs::copy_file(SourceFolder / "samples" / "veska.cfg", "veska.cfg");
  pc::MachineOptions options;
  options.captureConsole = true;
  pc::PowerOn(options, {tail});
  if (pressKey) pc::PressKeyAt(pc::Now() + KeyTick * ClocksPerTick, AnyKey);
  HostRun run;
  run.exitCode = pc::RunProgram(ProgramMain);
  run.console = pc::ConsoleBytes();
  pc::PowerOff();
  return run;
}

// ---- what DOSBox left ----------------------------------------------------------------------------

struct Report {
  bool present = false;
  std::map<std::string, std::string> fields;
  std::vector<std::string> changedVectors;
  int Number(const std::string& name) const {
    auto it = fields.find(name);
    return it == fields.end() ? -1 : std::stoi(it->second, nullptr, 0);
  }
  int Hex(const std::string& name) const {
    auto it = fields.find(name);
    return it == fields.end() ? -1 : std::stoi(it->second, nullptr, 16);
  }
};

Report ReadReport(size_t n) {
  Report report;
  std::ifstream in(DriveC() / CaseFile('R', n));
  if (!in) return report;
  report.present = true;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string name, value;
    words >> name;
    std::getline(words >> std::ws, value);
    if (name == "vector") report.changedVectors.push_back(value);
    else report.fields[name] = value;
  }
  return report;
}

std::string Console(size_t n) { return ReadHostFile((DriveC() / CaseFile('O', n)).string()); }

// The exit code of a normal end (INT 21h AH=4Ch), not of a break or a critical error's abort.
void ExpectExit(const Report& report, int code) {
  EXPECT_EQ(report.Number("exit"), code);
  EXPECT_EQ(report.Number("termination"), 0);
}

// Every vector, both masks, IER and MCR as before the run.
void ExpectThePcAsFound(const Report& report) {
  EXPECT_EQ(report.Number("vectors-changed"), 0);
  for (const std::string& v : report.changedVectors) ADD_FAILURE() << "vector changed: " << v;
  EXPECT_EQ(report.Hex("master-mask-after"), report.Hex("master-mask-before"));
  EXPECT_EQ(report.Hex("slave-mask-after"), report.Hex("slave-mask-before"));
  EXPECT_EQ(report.Hex("ier-after"), report.Hex("ier-before"));
  EXPECT_EQ(report.Hex("mcr-after"), report.Hex("mcr-before"));
}

// The exit code and the console bytes expected of case n, and the PC as found.
void ExpectTheRun(size_t n, const Report& report, int code, const std::string& console) {
  ExpectExit(report, code);
  EXPECT_EQ(Console(n), console);
  ExpectThePcAsFound(report);
}

// A stop once installed, before anything but the banner reached the console.
void ExpectAStopAfterTheBanner(size_t n, const Report& report, int code) {
  SCOPED_TRACE("the banner only");
  ExpectTheRun(n, report, code, RunOnHost(" /P30", false, false).console);
}

void ForEachCase(Kind kind, void (*check)(size_t n, const DosCase& c)) {
  size_t checked = 0;
  for (size_t n = 0; n < Cases().size(); ++n) {
    const DosCase& c = Cases()[n];
    if (c.kind != kind) continue;
    SCOPED_TRACE("case " + std::to_string(n) + ": VESKA" + testing_support::PrintableBytes(c.tail) + " (RUN" + c.options + ")");
    ++checked;
    check(n, c);
  }
  EXPECT_GT(checked, 0u);
}

TEST(VeskaComInDosBox, EveryCommandLinePrintsTheHostBuildsBytesAndExitCode) {
  ForEachCase(Kind::CommandLine, [](size_t n, const DosCase& c) {
    const Report report = ReadReport(n);
    ASSERT_TRUE(report.present);
    const HostRun host = RunOnHost(c.tail, false, true);
    ExpectExit(report, host.exitCode);
    EXPECT_EQ(Console(n), host.console);
  });
}

TEST(VeskaComInDosBox, TheWiringDescriptionRedirectedIsTheHostBuildsBytes) {
  EXPECT_EQ(ReadHostFile((DriveC() / "SCHALT").string()), RunOnHost(" /h", false, false).console);
}

TEST(VeskaComInDosBox, ReceiveModeStartsEndsByAKeyAndLeavesThePcAsFound) {
  ForEachCase(Kind::Restore, [](size_t n, const DosCase& c) {
    SCOPED_TRACE(c.withConfig ? "with veska.cfg" : "without veska.cfg");
    const Report report = ReadReport(n);
    ASSERT_TRUE(report.present);
    ExpectTheRun(n, report, 0, RunOnHost(c.tail, c.withConfig, true).console);
  });
}

// 200 ms before the first tone, then 70 ms a tone; a tick is 65,536 / 1,193,180 s.
TEST(VeskaComInDosBox, SendModeRunsToItsEndInTheTimeOfItsTones) {
  ForEachCase(Kind::Send, [](size_t n, const DosCase& c) {
    const Report report = ReadReport(n);
    ASSERT_TRUE(report.present);
    ExpectTheRun(n, report, 0, RunOnHost(c.tail, false, false).console);
    const size_t tones = c.tail.size() - std::string(" $3f8,4 ").size();
    const double expectedTicks = (200.0 + 70.0 * static_cast<double>(tones)) / TickMs;
    EXPECT_NEAR(report.Number("ticks"), expectedTicks, 1.0);
  });
}

TEST(VeskaComInDosBox, AnIoErrorWhileInstalledEndsWithItsNumberAndTheVectorsRestored) {
  ForEachCase(Kind::IoErrorStop, [](size_t n, const DosCase&) {
    const Report report = ReadReport(n);
    ASSERT_TRUE(report.present);
    // Standard output takes nothing from the start message on: a full disk, 101.
    ExpectAStopAfterTheBanner(n, report, 101);
  });
}

// DOS asks INT 24h what to do about a failing device; the program answers "fail" (3), so
// the write returns an error, or "ignore" where no fail is allowed, and the program stops
// with the host build's number for a failing device.
TEST(VeskaComInDosBox, ACriticalErrorWhileInstalledIsFailedAndEndsWithTheDeviceWriteFault) {
  ForEachCase(Kind::CriticalErrorStop, [](size_t n, const DosCase& c) {
    const Report report = ReadReport(n);
    ASSERT_TRUE(report.present);
    EXPECT_EQ(report.Number("critical-answer"), c.criticalAnswer);
    ExpectAStopAfterTheBanner(n, report, 160);
  });
}

// DOS gives a .COM all free memory; the program keeps what its image, .bss and stacks
// need, more than the file, within its one segment, and gives the rest back.
TEST(VeskaComInDosBox, EveryStartGivesBackTheMemoryBeyondTheProgram) {
  for (Kind kind : {Kind::CommandLine, Kind::Restore, Kind::Send, Kind::Break, Kind::EnoughMemory})
    ForEachCase(kind, [](size_t n, const DosCase&) {
      constexpr int SegmentParagraphs = 0x1000;
      const uintmax_t imageEnd = fs::file_size(BuildFolder / "VESKA.COM") + 0x100;
      const int paragraphs = ReadReport(n).Hex("resized-paragraphs");
      ASSERT_GT(paragraphs, 0) << "no resize";
      EXPECT_GT(static_cast<uintmax_t>(paragraphs) * 16, imageEnd);
      EXPECT_LT(paragraphs, SegmentParagraphs);
    });
}

// The .COM needs its image, .bss and stacks in the block DOS gives it; in 24 KB they do
// not fit, and the start-up says so before anything else runs.
TEST(VeskaComInDosBox, TooLittleMemoryIsRefusedAtStartWithExitCodeTwo) {
  ForEachCase(Kind::LittleMemory, [](size_t n, const DosCase&) {
    const Report report = ReadReport(n);
    ASSERT_TRUE(report.present);
    EXPECT_NE(report.Hex("memory-taken"), 0);
    ExpectExit(report, 2);
    EXPECT_EQ(Console(n), "Zu wenig freier Speicher f\x81r Veska.\r\n");
    ExpectThePcAsFound(report);
  });
}

TEST(VeskaComInDosBox, FortyKilobytesAreEnough) {
  ForEachCase(Kind::EnoughMemory, [](size_t n, const DosCase& c) {
    const Report report = ReadReport(n);
    ASSERT_TRUE(report.present);
    EXPECT_NE(report.Hex("memory-taken"), 0);
    ExpectTheRun(n, report, 0, RunOnHost(c.tail, false, true).console);
  });
}

TEST(VeskaComInDosBox, ABreakEndsReceiveModeAsAKeyAndLetsASendFinish) {
  ForEachCase(Kind::Break, [](size_t n, const DosCase& c) {
    const Report report = ReadReport(n);
    ASSERT_TRUE(report.present);
    const HostRun host = RunOnHost(c.tail, false, true);
    ExpectTheRun(n, report, host.exitCode, host.console);
  });
}

// A send makes no key test: a break stops it where it is once its grace has passed,
// through the program's safe stop (transmitter released, vectors back), with a key's code.
TEST(VeskaComInDosBox, ABreakInALongSendStopsItSafelyAfterItsGrace) {
  ForEachCase(Kind::BreakInLongSend, [](size_t n, const DosCase&) {
    const Report report = ReadReport(n);
    ASSERT_TRUE(report.present);
    ExpectAStopAfterTheBanner(n, report, 0);
    EXPECT_GE(report.Number("ticks"), KeyTick + BreakGraceTicks);
    EXPECT_LE(report.Number("ticks"), KeyTick + BreakGraceTicks + 2);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--session") return RunSession();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
