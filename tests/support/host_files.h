#pragma once
// Host-side helpers for tests that look at files and texts the program uses.
#include <filesystem>
#include <string>

#include "text/text.h"

namespace testing_support {

std::string AsString(const Text& text);
Text MakeText(const std::string& s);

void WriteHostFile(const std::string& name, const std::string& bytes);
std::string ReadHostFile(const std::string& name);

// A fresh directory in the system's temporary one, named after `prefix`; removed with
// everything in it afterwards.
class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(const std::string& prefix);
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::filesystem::path& Path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// A temporary directory that is the current one while the object lives (the program
// looks for veska.cfg and veska.log there).
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& prefix);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& Path() const { return dir_.Path(); }

 private:
  std::filesystem::path previous_;
  TemporaryDirectory dir_;
};

}  // namespace testing_support
