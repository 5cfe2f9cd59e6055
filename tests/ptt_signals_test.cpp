// Every signal whose default ends or stops the process, sent while a long send keys the
// transmitter through a port whose line is inverted (the hang-up on close is off, so only
// the program can release it): the line is released before the process goes or stops,
// the process then ends by that very signal, or stops and goes on to the end of its send
// once continued, the line released meanwhile and keyed again only by a change of RTS.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/shell.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string Veska = VESKA_BINARY;
const std::string FakePortLibrary = VESKA_FAKE_SERIAL_PORT;
constexpr char StartTime[] = "2024-03-04T09:07";
// About 2.4 s on the air: the signal comes long before the send's end.
constexpr char LongSequence[] = "123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456";
// A hang fails the test, not the suite.
constexpr auto WaitLimit = std::chrono::seconds(60);
constexpr auto LookInterval = std::chrono::milliseconds(5);
constexpr int LastInheritedDescriptor = 255;

enum class End { KilledBySignal, StoppedThenContinued };

struct SignalCase {
  std::string name;
  int signal;
  End end;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

std::vector<SignalCase> Cases() {
  std::vector<SignalCase> cases;
  for (int s : {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGXCPU, SIGUSR1, SIGUSR2,
                SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT})
    cases.push_back({sigabbrev_np(s), s, End::KilledBySignal});
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
    cases.push_back({"RTMIN_plus_" + std::to_string(s - SIGRTMIN), s, End::KilledBySignal});
  for (int s : {SIGTSTP, SIGTTIN, SIGTTOU}) cases.push_back({sigabbrev_np(s), s, End::StoppedThenContinued});
  return cases;
}

// One request of the stand-in's record, "BIS RTS -> rts dtr": whether the inverted RTS
// line keys the transmitter after it (it keys while dropped).
struct Request {
  std::string name;
  bool keyed;
};

std::vector<Request> ParseRecord(const std::string& text) {
  std::vector<Request> requests;
  for (const std::string& line : TextLines(text)) {
    std::istringstream words(line);
    Request r{"", true};
    words >> r.name;
    for (std::string w; words >> w && w != "->";) {
    }
    for (std::string w; words >> w;)
      if (w == "rts") r.keyed = false;
    requests.push_back(r);
  }
  return requests;
}

bool IsChange(const Request& r) { return r.name == "BIS" || r.name == "BIC"; }

int KeyedChanges(const std::vector<Request>& record) {
  return static_cast<int>(
      std::count_if(record.begin(), record.end(), [](const Request& r) { return IsChange(r) && r.keyed; }));
}

int RtsOnLines(const std::string& trace) {
  int count = 0;
  for (const std::string& line : TextLines(trace)) {
    std::istringstream words(line);
    std::string ms, event, state;
    if (words >> ms >> event >> state && event == "RTS" && state == "on") ++count;
  }
  return count;
}

// veska as a child whose stops and continues the test sees, with the stand-in preloaded.
class WatchedVeska {
 public:
  WatchedVeska(const std::vector<std::string>& words, const std::string& port, const std::string& record) {
    pid_ = fork();
    if (pid_ != 0) return;
    setenv("LD_PRELOAD", FakePortLibrary.c_str(), 1);
    setenv("VESKA_FAKE_PORT", port.c_str(), 1);
    setenv("VESKA_FAKE_PORT_RECORD", record.c_str(), 1);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // As a shell starts it: every signal at its default, none blocked.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) sigaction(s, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
    dup2(open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
    dup2(open("errors.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    for (int fd = STDERR_FILENO + 1; fd <= LastInheritedDescriptor; ++fd) close(fd);
    std::vector<char*> argv{const_cast<char*>(Veska.c_str())};
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    execv(Veska.c_str(), argv.data());
    _exit(127);
  }
  ~WatchedVeska() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  WatchedVeska(const WatchedVeska&) = delete;
  WatchedVeska& operator=(const WatchedVeska&) = delete;

  void Signal(int signal) const { kill(pid_, signal); }

  // The next change of the child's state (ended, stopped, continued); nullopt after a
  // generous wall-clock limit.
  std::optional<int> NextState() {
    const auto giveUp = std::chrono::steady_clock::now() + WaitLimit;
    int status = 0;
    while (std::chrono::steady_clock::now() < giveUp) {
      pid_t got = waitpid(pid_, &status, WNOHANG | WUNTRACED | WCONTINUED);
      if (got == pid_) {
        ended_ = WIFEXITED(status) || WIFSIGNALED(status);
        return status;
      }
      std::this_thread::sleep_for(LookInterval);
    }
    return std::nullopt;
  }

  bool Running() const {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

class PttSignal : public ::testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override { WriteHostFile("ttyFAKE0", ""); }

  std::string Port() const { return (dir_.Path() / "ttyFAKE0").string(); }
  std::string RecordPath() const { return (dir_.Path() / "record.txt").string(); }
  std::vector<Request> Record() const { return ParseRecord(fs::exists(RecordPath()) ? ReadHostFile(RecordPath()) : ""); }
  std::string RecordText() const { return fs::exists(RecordPath()) ? ReadHostFile(RecordPath()) : "(no record)"; }

  // Waits until the record shows the line keyed; false when the child ended first.
  bool WaitForKey(const WatchedVeska& veska) const {
    const auto giveUp = std::chrono::steady_clock::now() + WaitLimit;
    while (std::chrono::steady_clock::now() < giveUp && veska.Running()) {
      if (KeyedChanges(Record()) > 0) return true;
      std::this_thread::sleep_for(LookInterval);
    }
    return false;
  }

  void ExpectReleasedNow(const char* when) const {
    const std::vector<Request> record = Record();
    auto last = std::find_if(record.rbegin(), record.rend(), IsChange);
    ASSERT_NE(last, record.rend()) << RecordText();
    EXPECT_FALSE(last->keyed) << when << "\n" << RecordText();
  }

  ScratchDirectory dir_{"veska-ptt-signals"};
};

TEST_P(PttSignal, ReleasesTheLineThenTakesTheSignalsOwnEnd) {
  const SignalCase& c = GetParam();
  WatchedVeska veska({"--ptt", Port() + ":invert", "--trace", "trace.txt", "--start-time", StartTime, "$3f8,4", LongSequence},
              Port(), RecordPath());
  ASSERT_TRUE(WaitForKey(veska)) << ReadHostFile("errors.txt");
  veska.Signal(c.signal);
  std::optional<int> status = veska.NextState();
  ASSERT_TRUE(status.has_value()) << "no end and no stop after the signal";

  if (c.end == End::KilledBySignal) {
    ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status << "\n" << ReadHostFile("errors.txt");
    EXPECT_EQ(WTERMSIG(*status), c.signal);
    ExpectReleasedNow("after the process has gone");
    return;
  }

  ASSERT_TRUE(WIFSTOPPED(*status)) << "status " << *status << "\n" << ReadHostFile("errors.txt");
  EXPECT_EQ(WSTOPSIG(*status), SIGSTOP);
  ExpectReleasedNow("while the process is stopped");
  const size_t atTheStop = Record().size();
  veska.Signal(SIGCONT);
  status = veska.NextState();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFCONTINUED(*status)) << "status " << *status;
  status = veska.NextState();
  ASSERT_TRUE(status.has_value()) << "the send did not end after the continue";
  ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status << "\n" << ReadHostFile("errors.txt");
  EXPECT_EQ(WEXITSTATUS(*status), 0) << ReadHostFile("errors.txt");
  // The send's one RTS on keyed the line once: the continue did not key it again.
  const std::vector<Request> record = Record();
  EXPECT_GT(record.size(), atTheStop) << "the end made its own release\n" << RecordText();
  EXPECT_EQ(RtsOnLines(ReadHostFile("trace.txt")), 1) << ReadHostFile("trace.txt");
  EXPECT_EQ(KeyedChanges(record), 1) << RecordText();
  ExpectReleasedNow("at the end");
}

INSTANTIATE_TEST_SUITE_P(EveryEndingOrStoppingSignal, PttSignal, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
