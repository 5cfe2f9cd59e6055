#pragma once
// A directory of the target's own for the files its inputs become, made once before the
// first input and removed when the run ends.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Empty until MakeFuzzScratch has made it.
inline std::filesystem::path FuzzScratch;

// Makes "/tmp/<name>-XXXXXX"; leaves FuzzScratch empty if it cannot.
inline void MakeFuzzScratch(const std::string& name) {
  std::string pattern = "/tmp/" + name + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return;
  FuzzScratch = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(FuzzScratch, ignored);
  });
}
