/*
 * Converts between the program's Text and std::string, reads and writes whole files without
 * changing their bytes, and gives tests directories that are removed afterwards.
 */
#include "tests/support/host_files.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

std::string AsString(const Text& text) { return std::string(reinterpret_cast<const char*>(text.chars), text.length); }

Text MakeText(const std::string& s) {
  Text t;
  TextClear(t);
  TextAppendBytes(t, reinterpret_cast<const uint8_t*>(s.data()), s.size());
  return t;
}

void WriteHostFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadHostFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  // A file that cannot be opened reads as an empty string, just like an empty file.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TemporaryDirectory::TemporaryDirectory(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
  dir_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

ScratchDirectory::ScratchDirectory(const std::string& prefix) : previous_(fs::current_path()), dir_(prefix) {
  fs::current_path(dir_.Path());
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // This body runs before the destructor of dir_, so the process has left the directory when it is
  // deleted. The error is dropped because a destructor must not throw.
  fs::current_path(previous_, ignored);
}

}  // namespace testing_support
