// The console for a log reader (--console utf-8): code page 437 in UTF-8, whole lines that
// end in LF, each written as it ends, the spinner's turns left out; and a wrong value refused.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "pc/dos/console_lines.h"
#include "tests/support/child_process.h"
#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "tests/support/shell.h"
#include "tests/support/veska_binary.h"

namespace {

using namespace testing_support;

// The length goes along with the pointer, so code page bytes above 0x7F and control bytes reach
// the converter exactly as a case spells them.
std::string Take(pc::ConsoleLines& lines, const std::string& bytes) {
  return lines.Take(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A picture and its return count as a spinner turn only at the start of a line and with no LF
// after them. So "|\r" gives nothing, "|\r\n" gives "|\n", and "a|\rb" keeps its bytes.
TEST(ConsoleLines, GivesWholeLinesInUtf8WithoutTheSpinner) {
  struct Case {
    const char* name;
    std::vector<std::string> writes;  // the program's console writes, one after another
    std::vector<std::string> given;   // what each hands on
    std::string rest;                 // what the end of the run hands on
  };
  // Expected strings are UTF-8, the writes code page 437. The literal with \x81 is split because a
  // hex escape takes in every hex digit after it, and the c of "cken" is one.
  const Case cases[] = {
      {"LineEndsBecomeLf", {"\r\nVer. 960307\r\n\r\n"}, {"\nVer. 960307\n\n"}, ""},
      {"Umlauts", {"zum Beenden Taste dr\x81" "cken\r\n"}, {"zum Beenden Taste drücken\n"}, ""},
      {"BoxDrawing", {"\xC9\xCD\xBB\r\n"}, {"╔═╗\n"}, ""},
      {"TurnsBeforeACall",
       {"|\r", "/\r", "-\r", "\\\r", "12345 - Mo,04.03.24 09:07 -> Gate\r\n"},
       {"", "", "", "", "12345 - Mo,04.03.24 09:07 -> Gate\n"},
       ""},
      {"ALineWaitsForItsEnd", {"123", "45 -", " Mo\r", "\n"}, {"", "", "", "12345 - Mo\n"}, ""},
      {"ATurnSplitFromItsReturn", {"|", "\r", "x\r\n"}, {"", "", "x\n"}, ""},
      {"APictureAloneOnALineIsText", {"|\r\n", "-\r\n"}, {"|\n", "-\n"}, ""},
      {"APictureInTextIsText", {"a|\rb\r\n"}, {"a|\rb\n"}, ""},
      {"TheLastTurnIsLeftOut", {"x\r\n|\r"}, {"x\n"}, ""},
      {"AnUnfinishedLineAtTheEnd", {"Ende"}, {""}, "Ende"},
  };
  for (const Case& c : cases) {
    // One object serves all writes of a case, since held bytes carry over: after "123", "45 -" and
    // " Mo\r" nothing is out yet, and the "\n" releases "12345 - Mo\n".
    pc::ConsoleLines lines;
    ASSERT_EQ(c.writes.size(), c.given.size()) << c.name;
    for (size_t i = 0; i < c.writes.size(); ++i) EXPECT_EQ(Take(lines, c.writes[i]), c.given[i]) << c.name << " write " << i;
    EXPECT_EQ(lines.Finish(), c.rest) << c.name;
  }
}

// The size of a piece is left open: some of the 10,000 bytes must come before the end, and the
// pieces joined must show none lost or doubled.
TEST(ConsoleLines, ALineThatNeverEndsIsHandedOnInPieces) {
  pc::ConsoleLines lines;
  const std::string given = Take(lines, std::string(10000, 'a'));
  EXPECT_GT(given.size(), 0u);
  EXPECT_LT(given.size(), 10000u);
  EXPECT_EQ(given + lines.Finish(), std::string(10000, 'a'));
}

// The sample's run as the program writes it, and for a log reader.
std::string DemoConsole(const std::string& consoleWords) {
  WriteHostFile("veska.cfg", ReadHostFile(Samples + "veska.cfg"));
  // The test calls this three times in one directory; each run must start without the log of the
  // one before.
  unlink("veska.log");
  CommandRun run = RunCommand(Veska + " --audio " + ShellQuoted(Samples + "calls.flac") + " --start-time " + StartTime +
                              consoleWords + " '$3f8,4'");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  return run.out;
}

TEST(ConsoleText, TheSamplesRunForALogReaderIsItsConsoleInUtf8LineByLine) {
  ScratchDirectory dir("veska-console-text");
  const std::string bytes = DemoConsole("");
  const std::string lines = DemoConsole(" --console utf-8");
  const std::string asDos = DemoConsole(" --console dos");
  EXPECT_EQ(asDos, bytes) << "--console dos is the default";

  // Independently: the spinner's turns out, CR LF to LF, then iconv from code page 437.
  const std::string text = std::regex_replace(std::regex_replace(bytes, std::regex("[|/\\\\-]\r(?!\n)"), ""),
                                              std::regex("\r\n"), "\n");
  // The replacements touch ASCII bytes only, so the text is still code page 437 here. The pattern
  // is cruder than ConsoleLines: it would also cut the picture out of "a|\rb", so the sample must
  // hold no such text.
  WriteHostFile("text.cp437", text);
  CommandRun converted = RunCommand("iconv -f CP437 -t UTF-8 text.cp437");
  ASSERT_EQ(converted.exitCode, 0) << converted.err;
  EXPECT_EQ(lines, converted.out);

  EXPECT_EQ(lines.find('\r'), std::string::npos);
  EXPECT_NE(lines.find("Taste drücken\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("\n77777 - Mo,04.03.24 09:07 -> \n"), std::string::npos) << lines;
  EXPECT_EQ(lines.back(), '\n');
  // Each CR LF pair must become exactly one LF, so a line lost, added or split changes the count.
  size_t lineEnds = 0;
  for (size_t at = 0; (at = bytes.find("\r\n", at)) != std::string::npos; at += 2) ++lineEnds;
  EXPECT_EQ(static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n')), lineEnds);
  // A turn removes two bytes and a line end one, so the difference counts both.
  EXPECT_GT(bytes.size() - text.size(), 1000u) << "the sample turns the spinner often";
}

TEST(ConsoleText, ACallsLineIsThereWholeWhileTheProgramWaitsForAudio) {
  ScratchDirectory dir("veska-console-live");
  // If the program dies early, writing its audio then returns an error that fails the test, where
  // the signal would end the whole test process.
  signal(SIGPIPE, SIG_IGN);
  ASSERT_EQ(Shell(MakeCalls() + " call.raw 22050 0 +0.3 12345 +1.5"), 0);
  const std::string recording = ReadHostFile("call.raw");
  int audio[2], console[2];
  ASSERT_EQ(pipe2(audio, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(console, O_CLOEXEC), 0);
  ChildProcess child(Veska, {"--audio", "-", "--rate", "22050", "--start-time", StartTime, "--console", "utf-8", "$3f8,4"},
                     audio[0], console[1], "errors.txt");
  close(audio[0]);
  // The pipe reports its end only when every write end is closed, this process's copy included.
  close(console[1]);
  // The audio stays open after the call: the program waits for more, its spinner idle.
  ASSERT_TRUE(WriteAll(audio[1], recording.data(), recording.size()));
  std::string seen;
  ASSERT_TRUE(ReadUntil(console[0], "12345 - Mo,04.03.24 09:07", seen)) << seen << ReadHostFile("errors.txt");
  // The text waited for stops short of the line's end, so a line written in pieces could leave the
  // last byte in mid-line.
  EXPECT_EQ(seen.back(), '\n') << "the call's line came in pieces";
  EXPECT_EQ(seen.find('\r'), std::string::npos) << seen;
  // The hyphen is not searched for, because the call's own line contains one.
  EXPECT_EQ(seen.find_first_of("|/\\"), std::string::npos) << seen;
  // The audio pipe is still open here, so it is the signal that ends the run and not the end of
  // the stream.
  child.Signal(SIGTERM);
  std::string rest;
  EXPECT_EQ(child.Wait([&] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }), 0)
      << ReadHostFile("errors.txt");
  close(audio[1]);
  ReadToEnd(console[0], rest);
  close(console[0]);
  EXPECT_EQ(rest.find('\r'), std::string::npos) << rest;
}

TEST(ConsoleText, AnUnknownValueIsRefused) {
  for (const char* value : {"utf8", "UTF-8", "latin1", ""}) {
    CommandRun run = RunCommand(Veska + " --console " + ShellQuoted(value) + " '$3f8,4'");
    // The match is exact, case included, and the refusal comes before any console output.
    EXPECT_EQ(run.exitCode, 2) << value;
    EXPECT_EQ(run.err, std::string("veska: --console wants dos or utf-8; got '") + value + "'\n");
    EXPECT_EQ(run.out, "") << value;
  }
}

}  // namespace
