/*
 * Runs command lines through std::system and gives back exit code and output. RunCommand sends the
 * output to temporary files, reads them back and deletes them.
 */
#include "tests/support/shell.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/host_files.h"

namespace testing_support {

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

int Shell(const std::string& command) { return ExitCodeOf(std::system(command.c_str())); }

std::string ShellQuoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    // The quotes are closed, an escaped quote is added and they open again: it's becomes
    // 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string ShellWords(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += " " + ShellQuoted(w);
  return out;
}

namespace {

std::string TemporaryFile(const char* what) {
  std::string path = std::string(P_tmpdir) + "/veska-" + what + "-XXXXXX";
  // mkstemp creates the file, so parallel tests cannot be given the same name.
  int fd = mkstemp(path.data());
  if (fd >= 0) close(fd);
  return path;
}

}  // namespace

CommandRun RunCommand(const std::string& command) {
  const std::string outPath = TemporaryFile("stdout"), errPath = TemporaryFile("stderr");
  CommandRun run;
  // The braces make the redirections cover a whole list such as "a; b", and the line feed ends the
  // command even when it closes with a shell comment.
  run.exitCode = Shell("{ " + command + "\n} >" + ShellQuoted(outPath) + " 2>" + ShellQuoted(errPath) + " </dev/null");
  run.out = ReadHostFile(outPath);
  run.err = ReadHostFile(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return run;
}

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace testing_support
