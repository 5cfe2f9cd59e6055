#include "pc/host/command_runner.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>

#include "pc/host/breaks.h"
#include "pc/host/shell_command.h"

extern char** environ;

namespace pc {
namespace {
using Clock = std::chrono::steady_clock;

// How often a drain looks for a break, and a running command for the end's bound: a signal
// handler cannot wake a condition variable.
constexpr std::chrono::milliseconds LookInterval{20};

struct QueuedCommand {
  std::string command;
  EnvironmentAdditions additions;
};

std::string NameOf(const std::string& variable) { return variable.substr(0, variable.find('=')); }

// "10 s", "0.3 s"
std::string SecondsText(std::chrono::milliseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(duration.count()) / 1000.0);
  return text;
}

std::string Counted(size_t count, const std::string& what) {
  return std::to_string(count) + " " + what + (count > 1 ? "s" : "");
}
}  // namespace

// What the worker thread and the station share; the worker holds it too, so a runner given
// up on while its command still runs can go away first.
struct CommandRunner::Shared {
  std::string what;
  QueueOf kind = QueueOf::Notices;
  CommandLimits limits;
  std::vector<std::string> environment;
  std::mutex mutex;
  std::condition_variable wake, idle;
  std::deque<QueuedCommand> queue;
  bool running = false, stopping = false, givenUp = false;
  // The end's bound has passed: a running command is killed unless it is the newest state.
  bool endPassed = false;
  size_t droppedUntold = 0;
  std::optional<Clock::time_point> droppedToldAt;
  std::function<void(const std::string&)> report;

  bool RunningTheNewestState() const { return kind == QueueOf::States && queue.empty(); }

  // Drops the commands waiting that need not run any more: for states every one but the
  // newest. How many went.
  size_t DropWaiting() {
    size_t keep = kind == QueueOf::States && !queue.empty() ? 1 : 0;
    size_t dropped = queue.size() - keep;
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(dropped));
    return dropped;
  }

  std::string DroppedLine() {
    std::string line = "the queue of " + std::to_string(limits.queueLength) + " was full: " +
                       Counted(droppedUntold, what) + " not run, the oldest";
    droppedUntold = 0;
    droppedToldAt = Clock::now();
    return line;
  }

  // The station's environment without the variables `additions` replaces, then those.
  std::vector<const char*> EnvironmentWith(const std::vector<std::string>& additions) const {
    std::vector<const char*> variables;
    variables.reserve(environment.size() + additions.size());
    for (const std::string& variable : environment) {
      bool replaced = false;
      for (const std::string& addition : additions) replaced = replaced || NameOf(addition) == NameOf(variable);
      if (!replaced) variables.push_back(variable.c_str());
    }
    for (const std::string& addition : additions) variables.push_back(addition.c_str());
    return variables;
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stopping || givenUp || !queue.empty(); });
      if (givenUp || queue.empty()) return;
      QueuedCommand next = std::move(queue.front());
      queue.pop_front();
      running = true;
      if (droppedUntold > 0 && (!droppedToldAt || Clock::now() - *droppedToldAt >= DroppedToldInterval))
        report(DroppedLine());
      lock.unlock();
      std::vector<std::string> additions;
      for (const auto& [name, value] : next.additions) additions.push_back(name + "=" + value);
      Run(next.command, EnvironmentWith(additions));
      lock.lock();
      running = false;
      idle.notify_all();
    }
  }

  // Runs one command to its end or its kill; tells a failure.
  void Run(const std::string& command, const std::vector<const char*>& environment) {
    ShellCommand child(command, environment);
    const Clock::time_point limitAt = Clock::now() + limits.timeLimit;
    std::optional<CommandOutcome> outcome;
    std::string killed;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limitAt - Clock::now());
      outcome = child.Await(std::clamp(left, std::chrono::milliseconds(0), LookInterval));
      if (outcome) break;
      bool endPassedNow;
      {
        std::lock_guard<std::mutex> lock(mutex);
        endPassedNow = endPassed && !RunningTheNewestState();
      }
      if (endPassedNow) killed = "still ran when the wait at the end passed " + SecondsText(limits.endWait);
      else if (Clock::now() >= limitAt) killed = "ran over its time limit of " + SecondsText(limits.timeLimit);
      if (!killed.empty()) {
        child.KillGroup();
        break;
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (givenUp) return;
    if (!killed.empty()) report(what + " " + killed + ": its process group was killed");
    else if (!outcome->ok()) report(what + " " + DescribeFailure(*outcome));
  }
};

CommandRunner::CommandRunner(std::string what, QueueOf kind, CommandLimits limits)
    : shared_(std::make_shared<Shared>()) {
  shared_->what = std::move(what);
  shared_->kind = kind;
  shared_->limits = limits;
  shared_->limits.queueLength = std::max<size_t>(limits.queueLength, 1);  // the newest always waits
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
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (shared_->givenUp) return;
  shared_->queue.push_back({command, additions});
  while (shared_->queue.size() > shared_->limits.queueLength) {
    shared_->queue.pop_front();
    ++shared_->droppedUntold;
  }
  shared_->wake.notify_one();
}

void CommandRunner::Drain(int breaksBefore) { Drain(breaksBefore, Clock::now() + shared_->limits.endWait); }

void CommandRunner::Drain(int breaksBefore, Clock::time_point endBy) {
  Shared& shared = *shared_;
  std::unique_lock<std::mutex> lock(shared.mutex);
  std::vector<std::string> lines;
  auto tell = [&] {
    lock.unlock();
    for (const std::string& line : lines) shared.report(line);
    lines.clear();
    lock.lock();
  };
  bool breakSeen = false;
  while (!shared.givenUp && (shared.running || !shared.queue.empty())) {
    if (!breakSeen && PendingBreaks.load() > breaksBefore) {
      breakSeen = true;
      const size_t left = shared.DropWaiting();
      if (shared.kind == QueueOf::Notices) {
        shared.givenUp = true;
        shared.wake.notify_all();
      }
      if (left > 0) {
        lines.push_back("a break: " + Counted(left, "queued " + shared.what) + " not run" +
                        (shared.kind == QueueOf::States ? ", the newest still runs" : ""));
      }
      tell();
      continue;
    }
    if (!shared.endPassed && Clock::now() >= endBy) {
      shared.endPassed = true;
      const size_t left = shared.DropWaiting();
      if (left > 0)
        lines.push_back("the wait at the end passed " + SecondsText(shared.limits.endWait) + ": " +
                        Counted(left, "queued " + shared.what) + " not run" +
                        (shared.kind == QueueOf::States ? ", the newest still runs" : ""));
      tell();
      continue;
    }
    Clock::time_point lookAt = Clock::now() + LookInterval;
    if (!shared.endPassed) lookAt = std::min(lookAt, endBy);
    shared.idle.wait_until(lock, lookAt);
  }
  shared.endPassed = false;
  if (shared.droppedUntold > 0) lines.push_back(shared.DroppedLine());
  tell();
}

}  // namespace pc
