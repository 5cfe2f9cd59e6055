#pragma once
// The lines a command runner tells, caught from its worker thread and its drain.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "pc/host/command_runner.h"

namespace testing_support {

struct CommandReports {
  std::mutex mutex;
  std::vector<std::string> lines;
  void Attach(pc::CommandRunner& runner) {
    runner.report = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(line);
    };
  }
  std::vector<std::string> Taken() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }
  std::vector<std::string> Sorted() {
    std::vector<std::string> taken = Taken();
    std::sort(taken.begin(), taken.end());
    return taken;
  }
};

}  // namespace testing_support
