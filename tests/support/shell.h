#pragma once
// Running the built program and other tools through the shell, as a user would.
#include <string>
#include <vector>

namespace testing_support {

// The exit code in a status from std::system or pclose; -1 when the child did not exit
// by itself (a signal ended it).
int ExitCodeOf(int status);

// Runs a command line in the shell and returns its exit code.
int Shell(const std::string& command);

// One word for the shell whatever it holds: in single quotes, each ' written as '\''.
std::string ShellQuoted(const std::string& word);
// The words, each quoted and each after a blank, to append to a command line.
std::string ShellWords(const std::vector<std::string>& words);

struct CommandRun {
  int exitCode;
  std::string out, err;
};
// Runs a command line with its standard output and standard error caught, each in a file
// of its own (tests run as parallel processes), and nothing on its standard input.
CommandRun RunCommand(const std::string& command);

// The lines of a text, each without its LF (a CR before it stays).
std::vector<std::string> TextLines(const std::string& text);

}  // namespace testing_support
