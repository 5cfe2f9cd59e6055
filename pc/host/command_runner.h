#pragma once
// Host commands that the station starts as things happen, run one at a time in the order
// they were queued, each through /bin/sh -c on a worker thread of its own, so the virtual
// PC never waits for them.
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pc {

// Variables a command gets on top of the station's own environment, replacing any of the
// same name.
using EnvironmentAdditions = std::vector<std::pair<std::string, std::string>>;

class CommandRunner {
 public:
  // `what` names the commands in the lines told on standard error ("--lpt-exec command").
  // The environment is the station's as it is now.
  explicit CommandRunner(std::string what);
  // Drains the queue first (see Drain).
  ~CommandRunner();
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // Returns at once; the command runs after every one queued before it.
  void Queue(const std::string& command, const EnvironmentAdditions& additions);
  // Waits until every queued command has run, so that the last change still reaches the
  // world. A break (PendingBreaks above `breaksBefore`) ends the wait at once: the
  // running command is left to finish on its own and the rest are not run.
  void Drain(int breaksBefore);

  // Where a failed command is told (a line without its end); standard error by default,
  // as "veska: <what> exited with 3". Called on the worker thread; set it before the
  // first Queue.
  std::function<void(const std::string&)> report;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread worker_;
};

}  // namespace pc
