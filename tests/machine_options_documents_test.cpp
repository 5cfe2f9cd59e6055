// The manual page and the README's table of machine options name exactly the options the
// program takes, each with the value the help names.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pc/station/machine_options.h"
#include "tests/support/host_files.h"

namespace {

// Reads a file of the source tree, named relative to VESKA_SOURCE_DIR, so the test does not depend
// on the directory it runs in. The line ends are dropped, which lets the callers compare whole
// lines such as ".TP".
std::vector<std::string> SourceLines(const std::string& relativePath) {
  std::istringstream in(testing_support::ReadHostFile(std::string(VESKA_SOURCE_DIR) + "/" + relativePath));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Option name -> placeholder ("" for none), from the program's table.
std::map<std::string, std::string> ProgramOptions() {
  std::map<std::string, std::string> options;
  // An option without a value has a null placeholder. It becomes "" here because a std::string
  // must not be built from a null pointer, and because the manual page's reader also gives "" for
  // a tag without a value.
  for (const pc::MachineOption& option : pc::MachineOptionTable())
    options[option.name] = option.placeholder ? option.placeholder : "";
  return options;
}

std::set<std::string> Names(const std::map<std::string, std::string>& options) {
  std::set<std::string> names;
  for (const auto& [name, placeholder] : options) names.insert(name);
  return names;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement is not itself replaced again.
  // Three blanks in a row therefore come out as two when "  " is replaced by " ". An empty `from`
  // would match at each position and must not be passed.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

// A tag line such as `.BI \-\-ptt " DEVICE\fR[\fP:rts..."` as the reader sees it:
// "--ptt DEVICE[:rts...".
std::string TagText(std::string line) {
  // If the line has no blank, find gives npos, npos + 1 wraps to 0 and nothing is erased.
  line.erase(0, line.find(' ') + 1);  // the macro
  for (const char* font : {"\\fR", "\\fP", "\\fB", "\\fI"}) Replace(line, font, "");
  Replace(line, "\\-", "-");
  Replace(line, "\"", "");
  // This comes after the quotes are gone, because their removal brings two blanks together: `--ptt
  // " DEVICE` becomes `--ptt  DEVICE` and then `--ptt DEVICE`.
  Replace(line, "  ", " ");
  return line;
}

// Every paragraph tag under MACHINE OPTIONS, in order: {name, placeholder}.
std::vector<std::pair<std::string, std::string>> ManualPageOptions() {
  const std::vector<std::string> lines = SourceLines("doc/veska.1.in");
  auto start = std::find(lines.begin(), lines.end(), ".SH MACHINE OPTIONS");
  EXPECT_NE(start, lines.end()) << "no MACHINE OPTIONS section";
  std::vector<std::pair<std::string, std::string>> tags;
  // The tag stands on the line after .TP, so the loop ends while a next line still exists. With
  // the heading missing, start is the end and the list stays empty.
  for (auto line = start; line != lines.end() && line + 1 != lines.end(); ++line) {
    if (line != start && line->rfind(".SH ", 0) == 0) break;
    if (*line != ".TP") continue;
    std::string tag = TagText(*(line + 1));
    size_t blank = tag.find(' ');
    // The first blank parts the name from its value; further blanks stay in the value.
    tags.emplace_back(tag.substr(0, blank), blank == std::string::npos ? "" : tag.substr(blank + 1));
  }
  return tags;
}

// The options named at the start of a row of the README's table under "## Machine
// options": every `--...` in backticks in its first column.
std::vector<std::set<std::string>> ReadmeRows() {
  const std::vector<std::string> lines = SourceLines("README.md");
  auto line = std::find(lines.begin(), lines.end(), "## Machine options");
  EXPECT_NE(line, lines.end()) << "no Machine options section";
  while (line != lines.end() && line->rfind("|", 0) != 0) ++line;
  std::vector<std::set<std::string>> rows;
  for (int row = 0; line != lines.end() && line->rfind("|", 0) == 0; ++line, ++row) {
    if (row < 2) continue;  // the heading and the rule under it
    // The cell starts behind the row's leading bar. A bar written as \| is part of the text, so `|
    // a \| b | c |` gives the cell ` a \| b `.
    size_t end = 1;
    while (end < line->size() && !((*line)[end] == '|' && (*line)[end - 1] != '\\')) ++end;
    const std::string cell = line->substr(1, end - 1);
    std::set<std::string> names;
    for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open + 1)) {
      size_t close = cell.find('`', open + 1);
      if (close == std::string::npos) break;
      std::string code = cell.substr(open + 1, close - open - 1);
      // The value inside the backticks is cut off: `--audio FILE` is kept as --audio. Code such as
      // `-h` is passed over.
      if (code.rfind("--", 0) == 0) names.insert(code.substr(0, code.find(' ')));
      // The next search must begin behind the closing backtick, or that one would be taken for an
      // opening one.
      open = close;
    }
    // A row without an option is kept as an empty set, so that the test can report it.
    rows.push_back(names);
  }
  return rows;
}

TEST(MachineOptionsDocuments, TheManualPageHasAParagraphForEachOptionWithItsValue) {
  const std::map<std::string, std::string> program = ProgramOptions();
  std::set<std::string> documented;
  for (const auto& [name, placeholder] : ManualPageOptions()) {
    EXPECT_TRUE(documented.insert(name).second) << name << " has two paragraphs";
    auto option = program.find(name);
    // There is no program entry to compare with here, so the loop must go on before option->second
    // is read.
    if (option == program.end()) {
      ADD_FAILURE() << "the manual page describes " << name << ", which the program does not take";
      continue;
    }
    EXPECT_EQ(placeholder, option->second) << name << ": the manual page names its value otherwise than the help";
  }
  for (const std::string& name : Names(program))
    EXPECT_TRUE(documented.count(name)) << "the manual page has no paragraph for " << name;
}

// The rows are merged and then compared in both directions, so an option may stand in more than
// one row.
TEST(MachineOptionsDocuments, TheReadmeTableNamesEveryOptionAndNoOther) {
  const std::set<std::string> program = Names(ProgramOptions());
  std::set<std::string> documented;
  for (const std::set<std::string>& row : ReadmeRows()) {
    EXPECT_FALSE(row.empty()) << "a row of the README's table names no option";
    documented.insert(row.begin(), row.end());
  }
  for (const std::string& name : documented)
    EXPECT_TRUE(program.count(name)) << "the README's table names " << name << ", which the program does not take";
  for (const std::string& name : program)
    EXPECT_TRUE(documented.count(name)) << "the README's table has no row for " << name;
}

}  // namespace
