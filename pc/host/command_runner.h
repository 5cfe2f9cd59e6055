#pragma once
// Host commands that the station starts as things happen, run one at a time in the order
// they were queued, each through /bin/sh -c on a worker thread of its own, so the virtual
// PC never waits for them. Everything about them is bounded: the queue's length, each
// command's time, and the wait for them at the end.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pc {

// Queued commands at most; a further one drops the oldest waiting.
constexpr size_t CommandQueueLength = 64;
// A command still running after this has its process group killed.
constexpr std::chrono::milliseconds CommandTimeLimit{10000};
// The end waits this long for the queued commands (the newest state's one then still runs).
constexpr std::chrono::milliseconds CommandEndWait{30000};
// Dropped commands are told at most this often during the run, and the rest at the end.
constexpr std::chrono::milliseconds DroppedToldInterval{60000};

// The product's bounds by default; a test shortens them.
struct CommandLimits {
  size_t queueLength = CommandQueueLength;
  std::chrono::milliseconds timeLimit = CommandTimeLimit;
  std::chrono::milliseconds endWait = CommandEndWait;
};

// What the queued commands stand for.
enum class QueueOf {
  Notices,  // each news of its own (a call): a break or the end's bound drops those waiting
  States,   // each the state the world is to be in (the data lines): the newest always runs
};

// Variables a command gets on top of the station's own environment, replacing any of the
// same name.
using EnvironmentAdditions = std::vector<std::pair<std::string, std::string>>;

class CommandRunner {
 public:
  // `what` names the commands in the lines told on standard error ("--lpt-exec command").
  // The environment is the station's as it is now, kept once for every command.
  explicit CommandRunner(std::string what, QueueOf kind = QueueOf::Notices, CommandLimits limits = {});
  // Drains the queue first (see Drain).
  ~CommandRunner();
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // Returns at once; the command runs after every one queued before it. A full queue drops
  // its oldest command waiting, counted and told.
  void Queue(const std::string& command, const EnvironmentAdditions& additions);
  // Waits until every queued command has run, so that the last change still reaches the
  // world, but not past `endBy`: then the command running is killed and the rest are not
  // run. A break (PendingBreaks above `breaksBefore`) ends a wait for notices at once: the
  // running command is left to finish on its own and the rest are not run. States wait
  // through breaks and past `endBy` for the newest state, whose command then runs within
  // its own time limit; only the stale ones between are dropped.
  void Drain(int breaksBefore, std::chrono::steady_clock::time_point endBy);
  // The same, with the runner's end wait from now.
  void Drain(int breaksBefore);

  // Where a failed command is told (a line without its end); standard error by default,
  // as "veska: <what> exited with 3". Called on the worker thread and in Drain; set it
  // before the first Queue.
  std::function<void(const std::string&)> report;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread worker_;
};

}  // namespace pc
