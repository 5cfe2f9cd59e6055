#include "pc/host/command_runner.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "pc/host/breaks.h"
#include "pc/host/shell_command.h"

extern char** environ;

namespace pc {
namespace {
// How often a drain looks for a break: a signal handler cannot wake a condition variable.
constexpr auto BreakLookInterval = std::chrono::milliseconds(20);

struct QueuedCommand {
  std::string command;
  std::vector<std::string> environment;
};

std::string NameOf(const std::string& variable) { return variable.substr(0, variable.find('=')); }
}  // namespace

// What the worker thread and the station share; the worker holds it too, so a runner given
// up on while its command still runs can go away first.
struct CommandRunner::Shared {
  std::string what;
  std::vector<std::string> environment;
  std::mutex mutex;
  std::condition_variable wake, idle;
  std::deque<QueuedCommand> queue;
  bool running = false, stopping = false, givenUp = false;
  std::function<void(const std::string&)> report;

  void Work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stopping || givenUp || !queue.empty(); });
      if (givenUp || queue.empty()) return;
      QueuedCommand next = std::move(queue.front());
      queue.pop_front();
      running = true;
      lock.unlock();
      CommandOutcome outcome = RunShellCommand(next.command, next.environment);
      lock.lock();
      running = false;
      if (!outcome.ok() && !givenUp) report(what + " " + DescribeFailure(outcome));
      idle.notify_all();
    }
  }
};

CommandRunner::CommandRunner(std::string what) : shared_(std::make_shared<Shared>()) {
  shared_->what = std::move(what);
  for (char** v = environ; v && *v; ++v) shared_->environment.emplace_back(*v);
  shared_->report = [this](const std::string& line) {
    if (report) report(line);
    else std::fprintf(stderr, "veska: %s\n", line.c_str());
  };
  // The worker starts with every signal blocked, so a break always reaches the main thread
  // and interrupts its blocked host calls.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  worker_ = std::thread([shared = shared_] { shared->Work(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

CommandRunner::~CommandRunner() {
  Drain(PendingBreaks.load());
  bool givenUp;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    givenUp = shared_->givenUp;
    shared_->stopping = true;
    // A worker still waiting for a command outlives the runner: it may not call back into it.
    shared_->report = [](const std::string& line) { std::fprintf(stderr, "veska: %s\n", line.c_str()); };
    shared_->wake.notify_all();
  }
  if (givenUp) worker_.detach();
  else worker_.join();
}

void CommandRunner::Queue(const std::string& command, const EnvironmentAdditions& additions) {
  QueuedCommand queued{command, {}};
  for (const std::string& variable : shared_->environment) {
    bool replaced = false;
    for (const auto& [name, value] : additions) replaced = replaced || NameOf(variable) == name;
    if (!replaced) queued.environment.push_back(variable);
  }
  for (const auto& [name, value] : additions) queued.environment.push_back(name + "=" + value);
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (shared_->givenUp) return;
  shared_->queue.push_back(std::move(queued));
  shared_->wake.notify_one();
}

void CommandRunner::Drain(int breaksBefore) {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  while (!shared_->givenUp && (shared_->running || !shared_->queue.empty())) {
    if (PendingBreaks.load() > breaksBefore) {
      size_t left = shared_->queue.size();
      shared_->givenUp = true;
      shared_->queue.clear();
      shared_->wake.notify_all();
      if (left > 0) {
        std::string line = "a break: " + std::to_string(left) + " queued " + shared_->what + (left > 1 ? "s" : "") + " not run";
        lock.unlock();
        shared_->report(line);
        lock.lock();
      }
      return;
    }
    shared_->idle.wait_for(lock, BreakLookInterval);
  }
}

}  // namespace pc
