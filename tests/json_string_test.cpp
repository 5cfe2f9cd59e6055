// JSON strings of code page 437 texts, as the events file writes a call's comment: the
// escapes RFC 8259 asks for, and a decoding by a real JSON parser.
#include <gtest/gtest.h>

#include <string>

#include "pc/host/cp437.h"
#include "pc/events/json_string.h"
#include "tests/support/host_files.h"
#include "tests/support/shell.h"

namespace {

using namespace std::string_literals;
using namespace testing_support;

struct EscapeCase {
  std::string text;  // UTF-8
  std::string json;
};

TEST(JsonString, EscapesTheQuoteTheBackslashAndEveryControl) {
  const EscapeCase cases[] = {
      {"", R"("")"},
      {"Fire brigade, full alarm", R"("Fire brigade, full alarm")"},
      {"say \"now\"", R"("say \"now\"")"},
      {"C:\\DOS\\", R"("C:\\DOS\\")"},
      {"a/b", R"("a/b")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"\x01\x1b\x1f\x07\x0b", R"("\u0001\u001b\u001f\u0007\u000b")"},
      {"nul\0here"s, R"("nul\u0000here")"},
      {"del \x7f stays", "\"del \x7f stays\""},
      {"Gr\xc3\xbc\xc3\x9f\x65 \xe2\x96\x88", "\"Gr\xc3\xbc\xc3\x9f\x65 \xe2\x96\x88\""},
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(pc::JsonString(c.text), c.json) << c.json;
}

TEST(Cp437Text, KeepsTheLowerHalfAndGivesTheUpperHalfItsLetters) {
  const EscapeCase cases[] = {
      {"Alarm 1", "Alarm 1"},
      {"\x84\x94\x81\xe1", "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f"},  // ä ö ü ß
      {"\x8e\x99\x9a", "\xc3\x84\xc3\x96\xc3\x9c"},              // Ä Ö Ü
      {"\t\x01\x1b\x7f", "\t\x01\x1b\x7f"},                      // controls and DEL are no glyphs in a text
      {"\xdb\xff", "\xe2\x96\x88\xc2\xa0"},                      // full block, no-break space
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(pc::Cp437TextToUtf8(c.text), c.json) << c.text;
}

// Every byte a comment can hold, one string each and all in one, as Python's own JSON
// parser and code page 437 codec read them.
TEST(JsonString, AnyCp437TextIsValidJsonThatAParserReadsBack) {
  ScratchDirectory dir("veska-json");
  std::string all, array = "[";
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    all += one;
    array += pc::JsonString(pc::Cp437TextToUtf8(one)) + ",";
  }
  array += pc::JsonString(pc::Cp437TextToUtf8(all)) + "]";
  WriteHostFile("strings.json", array);
  const char* check =
      "import json, sys\n"
      "raw = open('strings.json', 'rb').read()\n"
      "strings = json.loads(raw.decode('utf-8', 'strict'))\n"
      "expected = [bytes([b]).decode('cp437') for b in range(256)] + [bytes(range(256)).decode('cp437')]\n"
      "bad = [i for i, (s, e) in enumerate(zip(strings, expected)) if s != e]\n"
      "controls = [b for b in raw if b < 0x20]\n"
      "print('differ at', bad, 'raw controls', controls)\n"
      "sys.exit(1 if bad or controls or len(strings) != 257 else 0)\n";
  WriteHostFile("check.py", check);
  CommandRun run = RunCommand("python3 check.py");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
}

}  // namespace
