// The message catalogue and the banner: the exact console bytes, in code page 437,
// in the catalogue itself, in the program's runs, and in a file that standard output
// was redirected to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program/main_sequence.h"
#include "program/message_catalogue.h"
#include "pc/station/machine_api.h"
#include "tests/support/host_files.h"
#include "tests/support/messages_shown.h"
#include "tests/support/shell.h"
#include "tests/support/veska_binary.h"

using testing_support::ScratchDirectory;
using testing_support::Shell;
using testing_support::ShellQuoted;
using testing_support::ShellWords;
using testing_support::Veska;

namespace {

using testing_support::MessagesShown;

// In messages that have it, the bell is byte 2, directly after the opening line end.
constexpr char Bell = '\a';
const std::string LineEnd = "\r\n";

// The few characters beyond ASCII that the German texts use, as code page 437 bytes.
std::string Cp437(const std::string& utf8) {
  // Each key is a two-byte UTF-8 sequence that shrinks to one byte, so "ü" (C3h BCh) becomes 81h
  // and the expected lengths count it once.
  static const std::vector<std::pair<std::string, char>> map = {
      {"ä", '\x84'}, {"ö", '\x94'}, {"ü", '\x81'}, {"ß", '\xE1'}, {"µ", '\xE6'}};
  std::string out;
  // The header has no increment: a mapped character moves on by its UTF-8 length, any other by one
  // byte.
  for (size_t i = 0; i < utf8.size();) {
    bool mapped = false;
    for (const auto& [from, to] : map) {
      if (utf8.compare(i, from.size(), from) == 0) {
        out.push_back(to);
        i += from.size();
        mapped = true;
        break;
      }
    }
    if (mapped) continue;
    // The cast matters where char is signed, since C3h would otherwise be negative and pass as
    // ASCII. The failure does not stop the test; the byte is copied so that the loop still
    // advances.
    if (static_cast<unsigned char>(utf8[i]) >= 0x80) ADD_FAILURE() << "no code page 437 byte in the test's table";
    out.push_back(utf8[i++]);
  }
  return out;
}

// A message as the catalogue lays it out: line end, the bell if any, each line with its line end.
std::string Laid(bool bell, const std::vector<std::string>& lines) {
  // Message 8, for example, is 2 bytes of line end, 1 bell, 12 characters and 2 bytes of line end,
  // 17 in all.
  std::string out = LineEnd;
  if (bell) out.push_back(Bell);
  for (const std::string& line : lines) out += Cp437(line) + LineEnd;
  return out;
}

const std::string Banner = "\r\nVeska-Selektivruf-De- und Encoder mit HamComm-Modem\r\nVer. 960307\r\n\r\n";

// The examples start in column 12 in three ways: after "  Beispiel: ", after a tab and four
// spaces, or after twelve spaces. Turning the tabs into spaces would change both the byte count
// and the tab count the tests expect.
const std::vector<std::string> UsageLines = {
    "  Aufruf:   VESKA <IO-Adresse,IRQ> [<Schalter>] [<Folge>]",
    "  bei hexadezimaler Angabe der IO-Adresse ein \"$\" vor die Zahlen setzen !",
    "  Beispiel: VESKA $3f8,4        Empfang,Anschluß des HamComm-Modems an COM1",
    "\t    VESKA $2f8,3        Empfang,Anschluß des HamComm-Modems an COM2",
    "\t    VESKA $3f8,4 04731  sendet die Folge \"04731\" mit Modem an COM1",
    "\t    VESKA /h            zeigt eine Schaltung des benötigten Konverters",
    "\t    VESKA /h > SCHALT   erzeugt ein File \"SCHALT\" mit dem Schaltplan",
    "\t    VESKA /?            dieser Hilfetext",
    "            VESKA $3f8,4 /P30   setzt die Wiederholsperre auf 30 sec.",
    "            VESKA $3f8,4 /D     schaltet die Druckerausgabe ein.",
};

// Only the prose above the drawing is compared word for word; the drawing itself is held to rules
// on its size, characters and labels.
const std::vector<std::string> ConverterTextLines = {
    "  VESKA benötigt einen sehr einfachen Konverter,der sich zwischen Empfänger-",
    "  ausgang und serieller Schnittstelle befindet.Er besteht aus einem",
    "  Operationsverstärker,der den NF-Pegel auf den Pegel der RS-232-Schnittstelle",
    "  anhebt.Die Stromversorgung des Konverters erfolgt aus der seriellen Schnitt-",
    "  stelle,so daß ein Netzteil normalerweise nicht benötigt wird.",
    "  Die 4 Dioden in Brückenschaltung schützen den µA741 vor Falschpolung.",
};

struct MessageCase {
  uint8_t n;
  bool bell;
  std::vector<std::string> lines;
  // A fixed number that does not come from Laid, so an error in the helper cannot hide an error in
  // the catalogue.
  size_t bytes;
};

// Message 1 adds up to 2 + 1 + 27 + 2 + 18 + 2 = 52 bytes. Number 10 has no row here, so Expected
// must not be asked for it.
const std::vector<MessageCase> TextMessages = {
    {1, true, {"Keine Parameter angegeben !", "Hilfe mit VESKA /?"}, 52},
    {2, true, {"IRQ-Angabe fehlt !"}, 23},
    {3, true, {"Parameterfehler bei IO-Adresse !"}, 37},
    {4, true, {"Parameterfehler bei IRQ !"}, 30},
    {5, true, {"Dieser IRQ wird nicht unterstützt !"}, 40},
    {6, true, {"Conf-File fehlt !"}, 22},
    {7, false, {"zum Beenden Taste drücken"}, 29},
    {8, true, {"5 ZEICHEN !!"}, 17},
    {9, true, {"Parameterfehler bei Wiederholsperre !"}, 42},
    {11, false, UsageLines, 676},
};

// Builds the text from the table above, not from the catalogue. A number without a row records a
// failure and yields an empty string, and the calling test goes on.
std::string Expected(uint8_t n) {
  for (const MessageCase& c : TextMessages)
    if (c.n == n) return Laid(c.bell, c.lines);
  ADD_FAILURE() << "message " << int(n) << " has no expected text";
  return {};
}

struct ProgramRun {
  int exitCode;
  std::string console;
};

// No key is typed, so the arguments must be ones that end by themselves, such as switches or
// errors; receive mode runs until a key comes.
ProgramRun RunProgram(const std::vector<std::string>& arguments) {
  pc::MachineOptions options;
  options.captureConsole = true;
  pc::PowerOn(options, arguments);
  int code = pc::RunProgram(ProgramMain);
  return {code, pc::ConsoleBytes()};
}

// Two line ends in a row give an empty element: "a", CR LF, CR LF, "b", CR LF becomes "a", "",
// "b". Text must end with a line end, or the remainder is reported and left out of the result.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find(LineEnd, at)) != std::string::npos; at = end + LineEnd.size())
    lines.push_back(text.substr(at, end - at));
  EXPECT_EQ(at, text.size()) << "text after the last line end";
  return lines;
}

TEST(MessageCatalogue, EachTextMessageHasItsExactBytesAndLength) {
  for (const MessageCase& c : TextMessages) {
    const std::string shown = MessagesShown({c.n});
    EXPECT_EQ(shown, Laid(c.bell, c.lines)) << "message " << int(c.n);
    EXPECT_EQ(shown.size(), c.bytes) << "message " << int(c.n);
    // The size check comes first so that a short or empty message is never indexed at 2; the
    // result must then equal the bell flag, which also catches an unwanted bell.
    EXPECT_EQ(shown.size() > 2 && shown[2] == Bell, c.bell) << "message " << int(c.n);
  }
}

// Uses neither Laid nor Cp437, so it also guards against a mistake that the helpers and the
// catalogue might share.
TEST(MessageCatalogue, MessageOneIsTheFiftyTwoBytesSpelledOut) {
  const std::string expected =
      "\x0D\x0A\x07"
      "Keine Parameter angegeben !\x0D\x0A"
      "Hilfe mit VESKA /?\x0D\x0A";
  EXPECT_EQ(expected.size(), 52u);
  EXPECT_EQ(MessagesShown({Message::NoParameters}), expected);
}

TEST(MessageCatalogue, NumberZeroGivesMessageOne) {
  EXPECT_EQ(MessagesShown({0}), Expected(1));
}

TEST(MessageCatalogue, NoMessageHoldsTheSeparatorAndEachBeginsAndEndsWithALineEnd) {
  // The range runs over every number up to the usage text, including number 10, which the table of
  // texts leaves out.
  for (uint8_t n = 1; n <= Message::Usage; ++n) {
    const std::string shown = MessagesShown({n});
    // Four bytes are two line ends, so the first and the last cannot be the same one, and the
    // subtraction below cannot go under zero.
    ASSERT_GE(shown.size(), 4u) << "message " << int(n);
    EXPECT_EQ(shown.substr(0, 2), LineEnd) << "message " << int(n);
    EXPECT_EQ(shown.substr(shown.size() - 2), LineEnd) << "message " << int(n);
    EXPECT_EQ(shown.find('@'), std::string::npos) << "message " << int(n);
  }
}

TEST(MessageCatalogue, ANumberPastTheLastMessageWritesNothing) {
  // 12 is the first number after the usage text's 11, and 255 is the largest a byte can hold.
  for (uint8_t n : {12, 13, 200, 255}) EXPECT_EQ(MessagesShown({n}), "") << int(n);
}

// Message 6 closes with a line end and message 7 opens with one; the two together make the empty
// line.
TEST(MessageCatalogue, MessagesSixThenSevenLeaveAnEmptyLineBetweenThem) {
  EXPECT_EQ(MessagesShown({Message::ConfigMissing, Message::PressKeyToEnd}),
            "\r\n\aConf-File fehlt !\r\n\r\nzum Beenden Taste dr\x81"
            "cken\r\n");
}

TEST(MessageCatalogue, UsageTextHasFiveRealTabsAndItsExamplesInOneColumn) {
  const std::string shown = MessagesShown({Message::Usage});
  EXPECT_EQ(shown.size(), 676u);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\t'), 5);
  // The opening line end is cut off first, as it would otherwise count as an empty first line.
  std::vector<std::string> lines = SplitLines(shown.substr(LineEnd.size()));
  ASSERT_EQ(lines.size(), 10u);
  // Tab stops every eight columns: every example command begins in column 12.
  for (size_t i = 2; i < lines.size(); ++i) {
    size_t column = 0;
    size_t at = 0;
    // A tab moves to the next multiple of eight and a space by one: a tab at column 0 gives 8, and
    // four spaces then give 12.
    for (; at < lines[i].size() && (lines[i][at] == ' ' || lines[i][at] == '\t'); ++at)
      column = lines[i][at] == '\t' ? (column / 8 + 1) * 8 : column + 1;
    // The word and its blank take ten characters, which after two leading spaces also leads to
    // column 12.
    if (lines[i].compare(at, 10, "Beispiel: ") == 0) column += 10, at += 10;
    EXPECT_EQ(column, 12u) << "line " << i + 1;
    EXPECT_EQ(lines[i].compare(at, 6, "VESKA "), 0) << "line " << i + 1;
  }
}

TEST(MessageCatalogue, ConverterDescriptionHasItsTextAndADiagramWithinTheRules) {
  const std::string shown = MessagesShown({Message::ConverterDiagram});
  ASSERT_EQ(shown.substr(0, 2), LineEnd);
  EXPECT_NE(shown[2], Bell);
  std::vector<std::string> lines = SplitLines(shown.substr(LineEnd.size()));
  // Six lines of text, an empty one, 24 of the upper drawing, an empty one and nine of the lower
  // make 41. The fixed indexes below rely on this, so a wrong count ends the test here.
  ASSERT_EQ(lines.size(), 6u + 1 + 24 + 1 + 9);
  for (size_t i = 0; i < ConverterTextLines.size(); ++i) EXPECT_EQ(lines[i], Cp437(ConverterTextLines[i]));
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7 + 24], "") << "one empty line between the upper and the lower drawing";
  for (size_t i = 7; i < lines.size(); ++i) {
    if (i != 7 + 24) {
      EXPECT_NE(lines[i], "") << "diagram line " << i - 6 << " is empty";
    }
  }

  // Besides printable ASCII the drawing may use the two arrowheads 10h and 11h, the bytes for ä,
  // ö, ü, ß and µ, and single-line box characters. Tabs are not in the list and fail.
  const std::string allowedBeyondAscii = "\x10\x11\x84\x94\x81\xE1\xE6\xB3\xB4\xBF\xC0\xC1\xC2\xC3\xC4\xD9\xDA";
  std::string diagram;
  for (size_t i = 7; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 69u) << "diagram line " << i - 6;
    // Taken as unsigned so that bytes from 80h up compare as positive numbers and print as plain
    // hex values.
    for (unsigned char c : lines[i]) {
      bool printable = c >= 0x20 && c < 0x7F;
      EXPECT_TRUE(printable || allowedBeyondAscii.find(static_cast<char>(c)) != std::string::npos)
          << "byte " << std::hex << int(c) << " in diagram line " << std::dec << i - 6;
    }
    // A single line feed joins the lines, so that in multiline mode the $ of the pin patterns
    // matches at the end of each one.
    diagram += lines[i] + "\n";
  }
  // The heading of the upper drawing: the radio at the left, the port at the right.
  EXPECT_EQ(lines[7].rfind(Cp437("Funkgerät/Empfänger"), 0), 0u);
  EXPECT_NE(lines[7].find("Computer RS-232"), std::string::npos);
  EXPECT_NE(diagram.find("25-Pin  9-Pin"), std::string::npos);
  // One connection per signal in the right-hand column, with its 25-pin and 9-pin numbers.
  for (const char* pins : {"DTR +20 +4$", "DSR +6 +6$", "RTS +4 +7$", "GND +7 +5$", "TxD +2 +3$"})
    EXPECT_TRUE(std::regex_search(diagram, std::regex(pins, std::regex::multiline))) << pins;
  // Each label within one line; "NF-"/"Ausgang" and "je nach"/"Gerät" are pairs of labels.
  for (const char* label : {"NF Eingang", "100nF", "100k", "µA741 (o.ä)", "1µF", "16V", "D1", "D2", "D3", "D4",
                            "D5", "1k", "2N2222", "o.ä.", "PTT", "220", "4n7", "10k", "1k-100k", "je nach", "Gerät",
                            "NF-", "Ausgang"})
    EXPECT_NE(diagram.find(Cp437(label)), std::string::npos) << label;
  // The pin column: each connection's 25-pin number ends under the "5" of "25-Pin", its
  // 9-pin number stands under the "9" of "9-Pin".
  const size_t heads = lines[8].find("25-Pin  9-Pin");
  // Without the heading, the column sums below would be built on npos, so the test stops here.
  ASSERT_NE(heads, std::string::npos);
  // Group 1 is the signal, group 2 the 25-pin number and group 3 the 9-pin number, which must end
  // the line.
  const std::regex pinLine(" (DTR|DSR|RTS|GND|TxD) +([0-9]+) +([0-9]+)$");
  size_t pinLines = 0;
  for (size_t i = 7; i < lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_search(lines[i], m, pinLine)) continue;
    ++pinLines;
    // The "5" stands at heads + 1, so a number ending under it ends just before heads + 2. That
    // aligns "20" and "6" at their last digit.
    EXPECT_EQ(static_cast<size_t>(m.position(2) + m.length(2)), heads + 2) << m[1];
    // "25-Pin" and two spaces take eight characters, which puts the "9" at heads + 8.
    EXPECT_EQ(static_cast<size_t>(m.position(3)), heads + 8) << m[1];
  }
  // Lines that do not match are skipped above, so this count is what catches a pin line that has
  // lost its form.
  EXPECT_EQ(pinLines, 5u);
  EXPECT_NE(diagram.find('\x10'), std::string::npos);
  EXPECT_NE(diagram.find('\x11'), std::string::npos);
}

// ---- The program's own runs ----------------------------------------------------------

TEST(ProgramOutput, NoArgumentsGiveTheBannerAndMessageOne) {
  ProgramRun run = RunProgram({});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.console, Banner + Expected(Message::NoParameters));
}

TEST(ProgramOutput, BannerAloneForASwitchThatAsksForNothing) {
  // An unknown letter and a bare slash are passed over in silence, just like the valid switches
  // /P30 and /D.
  for (const char* alone : {"/P30", "/D", "/X", "/"}) {
    ProgramRun run = RunProgram({alone});
    EXPECT_EQ(run.exitCode, 0) << alone;
    EXPECT_EQ(run.console, Banner) << alone;
  }
}

TEST(ProgramOutput, HelpSwitchesPrintTheirTextsAndEndWithZero) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<uint8_t> messages;
  };
  // Upper and lower case count alike, letters after the h are ignored, and the texts come in
  // argument order, with a repeated switch printing its text again.
  const Case cases[] = {
      {{"/?"}, {Message::Usage}},
      {{"/h"}, {Message::ConverterDiagram}},
      {{"/H"}, {Message::ConverterDiagram}},
      {{"/Hilfe"}, {Message::ConverterDiagram}},
      {{"/?", "/h"}, {Message::Usage, Message::ConverterDiagram}},
      {{"/h", "/?", "/?"}, {Message::ConverterDiagram, Message::Usage, Message::Usage}},
  };
  for (const Case& c : cases) {
    const std::string expected = Banner + MessagesShown(c.messages);
    ProgramRun run = RunProgram(c.arguments);
    EXPECT_EQ(run.exitCode, 0) << c.arguments[0];
    EXPECT_EQ(run.console, expected) << c.arguments[0];
  }
  // The usage text, spelled out here rather than taken from the catalogue.
  EXPECT_EQ(RunProgram({"/?"}).console, Banner + Laid(false, UsageLines));
}

TEST(ProgramOutput, EveryCommandLineErrorShowsItsMessageAndEndsWithOne) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<uint8_t> before;  // help texts of earlier switches
    uint8_t error;
  };
  // The first argument that is not a switch must hold address and IRQ, so "12345" fails although a
  // good pair follows. 65536 is one more than 16 bits hold. 260 is 256 + 4 and would pass as IRQ 4
  // if it were cut to a byte. In the last case the final /? prints nothing, because the error has
  // already ended the run.
  const Case cases[] = {
      {{"$3f8", "4"}, {}, Message::IrqMissing},
      {{"12345", "$3f8,4"}, {}, Message::IrqMissing},
      {{",4"}, {}, Message::BadIoAddress},
      {{"0x3f8,4"}, {}, Message::BadIoAddress},
      {{"65536,4"}, {}, Message::BadIoAddress},
      {{"-1,4"}, {}, Message::BadIoAddress},
      {{"$3f8,"}, {}, Message::BadIrq},
      {{"$3f8,4,5"}, {}, Message::BadIrq},
      {{"$3f8,6"}, {}, Message::IrqNotSupported},
      {{"$3f8,-4"}, {}, Message::IrqNotSupported},
      {{"$3f8,260"}, {}, Message::IrqNotSupported},
      {{"/?", "$3f8,x"}, {Message::Usage}, Message::BadIrq},
      {{"/h", "$3f8,6", "/?"}, {Message::ConverterDiagram}, Message::IrqNotSupported},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> messages = c.before;
    messages.push_back(c.error);
    const std::string expected = Banner + MessagesShown(messages);
    ProgramRun run = RunProgram(c.arguments);
    EXPECT_EQ(run.exitCode, 1) << c.arguments[0];
    EXPECT_EQ(run.console, expected) << c.arguments[0];
    // The whole output was compared with the catalogue's own text; its tail is compared again with
    // the text spelled out in this test.
    EXPECT_EQ(run.console.substr(run.console.size() - Expected(c.error).size()), Expected(c.error))
        << c.arguments[0];
  }
}

TEST(ProgramOutput, BadRepeatLockValueWarnsAndTheProgramGoesOn) {
  // Not a number, no value at all and a number out of range each bring one warning, and none of
  // them changes the exit code.
  ProgramRun run = RunProgram({"/Pabc", "/P", "/P3641"});
  EXPECT_EQ(run.exitCode, 0);
  const std::string warning = Expected(Message::BadRepeatLock);
  EXPECT_EQ(run.console, Banner + warning + warning + warning);
}

// ---- Standard output redirected to a file ------------------------------------------------

TEST(RedirectedOutput, FileReceivesTheCodePage437BytesUnchanged) {
  ScratchDirectory scratch("veska_messages");
  const std::string outPath = (scratch.Path() / "SCHALT").string();
  const std::vector<std::string> arguments = {"/?", "/h", "$3f8,6"};
  const std::string command = Veska + ShellWords(arguments) + " >" + ShellQuoted(outPath) + " </dev/null";
  EXPECT_EQ(Shell(command), 1);

  std::ifstream in(outPath, std::ios::binary);
  std::stringstream file;
  file << in.rdbuf();
  const std::string bytes = file.str();

  EXPECT_EQ(bytes, Banner + Laid(false, UsageLines) + MessagesShown({Message::ConverterDiagram}) +
                       Laid(true, {"Dieser IRQ wird nicht unterstützt !"}));
  // Code page 437 as such, not turned into UTF-8: ü is 81h, the box lines B3h and C4h.
  EXPECT_NE(bytes.find("unterst\x81tzt"), std::string::npos);
  EXPECT_NE(bytes.find('\xB3'), std::string::npos);
  EXPECT_NE(bytes.find('\xC4'), std::string::npos);
  EXPECT_EQ(bytes.find("\xC3\xBC"), std::string::npos) << "a UTF-8 ü";
  EXPECT_EQ(bytes.find("\xE2\x94"), std::string::npos) << "a UTF-8 box line";
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), Bell), 1);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\t'), 5);
  // Every line feed is the second half of a CR LF.
  size_t lineFeeds = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    ++lineFeeds;
    EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "a lone line feed at byte " << i;
  }
  EXPECT_EQ(lineFeeds, static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\r')));
}

}  // namespace
