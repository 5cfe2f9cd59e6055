// The whole station from the outside: the built program is run on synthesised recordings in
// a scratch directory, and what it leaves behind (console, veska.log, printer file, trace,
// transmitter and speaker sound files) is compared with what the calls must cause.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/frequency.h"
#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "tests/support/shell.h"
#include "tests/support/sound_files.h"
#include "tests/support/timer_clock.h"
#include "tests/support/veska_binary.h"

namespace {

using testing_support::ChildProcess;
using testing_support::CommandRun;
using testing_support::CrossingTimes;
using testing_support::FrequencyBetween;
using testing_support::MakeCalls;
using testing_support::MultimonNg;
using testing_support::ReadHostFile;
using testing_support::ReadSound;
using testing_support::RunCommand;
using testing_support::ScratchDirectory;
using testing_support::Shell;
using testing_support::ShellQuoted;
using testing_support::ShellWords;
using testing_support::Sox;
using testing_support::Sound;
using testing_support::StartTime;
using testing_support::TextLines;
using testing_support::TickMs;
using testing_support::Veska;
using testing_support::WriteAll;
using testing_support::WriteHostFile;

constexpr double TraceToleranceMs = 1.0;  // the virtual clock is exact; handler costs are µs

// Counts the reactions start their timed outputs with, and how long each then lasts.
constexpr int AlarmStartTicks = 100;  // the alarm stops in its last tick: N - 1 intervals
constexpr int PttStartTicks = 19;     // hold and pulse release one tick after: N intervals
constexpr int LptStartTicks = 36;

constexpr double AlarmHighHz = 1160.0;  // tone 2
constexpr double AlarmLowHz = 810.0;    // tone 13
constexpr double SpeakerAccuracy = 0.001;
constexpr double MeasurementAccuracy = 0.005;  // a square wave timed from its sign changes

// A five-digit call keys the transmitter for 200 ms plus five 70 ms tones.
constexpr double FiveToneKeyingMs = 200.0 + 5 * 70.0;

constexpr int RecordingRate = 22050;
constexpr int MultimonRate = 22050;

// The DOS I/O error number of a printer that is missing or fails.
constexpr int DeviceWriteFault = 160;

const char* const Port = "$3f8,4";

// The two start messages exactly as the console receives them.
const std::string MissingConfigMessage = "\r\n\a" "Conf-File fehlt !\r\n";
const std::string PressKeyMessage = "\r\nzum Beenden Taste dr\x81" "cken\r\n";

// A recording of calls and pauses, as tools/make_calls.sh writes it. sox dithers every
// 16-bit file it writes with fresh random noise unless told not to (-D); the converter
// hears that noise in the pauses, and now and then it adds a stray character to the next
// call. Without dither every run hears the same recording, with silent pauses.
void MakeRecording(const std::string& path, const std::vector<std::string>& items) {
  std::string command = "SOX_OPTS=-D " + MakeCalls() + " " +
                        ShellQuoted(path) + " " + std::to_string(RecordingRate) + " 0" + ShellWords(items);
  ASSERT_EQ(Shell(command), 0) << command;
}

struct StationRun {
  int exitCode;
  std::string console;
  std::string errors;
};

// Runs the program in the current directory; machine options first, then the program's own.
StationRun RunStation(const std::vector<std::string>& machineOptions, const std::vector<std::string>& arguments) {
  std::string command = ShellQuoted(Veska) + ShellWords(machineOptions) + " --" + ShellWords(arguments) +
                        " >console.out 2>console.err </dev/null";
  StationRun run;
  run.exitCode = Shell(command);
  run.console = ReadHostFile("console.out");
  run.errors = ReadHostFile("console.err");
  return run;
}

// Decodes a recording and returns the console and the log.
StationRun ReceiveCalls(const std::vector<std::string>& items, std::vector<std::string> arguments = {Port},
                        std::vector<std::string> extraOptions = {}, const char* startTime = StartTime) {
  MakeRecording("calls.wav", items);
  std::vector<std::string> options = {"--audio", "calls.wav", "--start-time", startTime, "--trace", "trace.txt",
                                      "--tx-audio", "tx.wav", "--speaker-audio", "speaker.wav"};
  options.insert(options.end(), extraOptions.begin(), extraOptions.end());
  return RunStation(options, arguments);
}

// The lines of a DOS text file; every line must end with CR LF.
std::vector<std::string> DosLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "line without CR LF: " << bytes.substr(at);
      lines.push_back(bytes.substr(at));
      break;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::vector<std::string> LogLines() { return DosLines(ReadHostFile("veska.log")); }

std::string Record(const std::string& sequence, const std::string& comment,
                   const std::string& dated = "Mo,04.03.24 09:07") {
  return sequence + " - " + dated + " -> " + comment;
}

struct TraceEvent {
  double ms;
  std::string event;
};

std::vector<TraceEvent> ReadTrace(const std::string& path = "trace.txt") {
  std::vector<TraceEvent> events;
  std::istringstream in(ReadHostFile(path));
  std::string line;
  while (std::getline(in, line)) {
    size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    events.push_back({std::stod(line.substr(0, blank)), line.substr(blank + 1)});
  }
  return events;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

std::vector<TraceEvent> EventsStartingWith(const std::vector<TraceEvent>& trace, const std::string& prefix) {
  std::vector<TraceEvent> out;
  for (const TraceEvent& e : trace)
    if (StartsWith(e.event, prefix)) out.push_back(e);
  return out;
}

// The spans during which RTS was asserted, from each "RTS on" to the next "RTS off".
std::vector<std::pair<double, double>> RtsSpans(const std::vector<TraceEvent>& trace) {
  std::vector<std::pair<double, double>> spans;
  double since = -1;
  for (const TraceEvent& e : trace) {
    if (e.event == "RTS on" && since < 0) since = e.ms;
    if (e.event == "RTS off" && since >= 0) {
      spans.push_back({since, e.ms});
      since = -1;
    }
  }
  return spans;
}

// The calls that multimon-ng, an independent decoder, hears in a sound file.
std::vector<std::string> MultimonCalls(const std::string& wav) {
  std::string command = Sox() + " " + ShellQuoted(wav) + " -t raw -r " + std::to_string(MultimonRate) +
                        " -e signed -b 16 -c 1 - pad 0.5 0.5 | " + MultimonNg() + " -q -a ZVEI1 -t raw - 2>/dev/null";
  CommandRun run = RunCommand(command);
  EXPECT_EQ(run.exitCode, 0) << command << ": " << run.err;
  std::vector<std::string> calls;
  const std::string prefix = "ZVEI1: ";
  for (const std::string& line : TextLines(run.out))
    if (StartsWith(line, prefix)) calls.push_back(line.substr(prefix.size()));
  return calls;
}

// A station that listens to raw audio on its standard input, so that the test decides when
// each call arrives and can change files between calls.
class LiveStation {
 public:
  explicit LiveStation(const std::vector<std::string>& arguments) {
    int audio[2];
    if (pipe2(audio, O_CLOEXEC) != 0) return;
    const int console = open("console.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<std::string> words = {"--audio", "-", "--rate", std::to_string(RecordingRate), "--start-time", StartTime, "--"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    process_.emplace(Veska, words, audio[0], console, "console.err");
    close(audio[0]);
    close(console);
    audio_ = audio[1];
  }
  // As when the audio ends: the station stops by itself.
  ~LiveStation() {
    if (audio_ >= 0) Finish();
  }
  bool Started() const { return process_.has_value(); }

  // Sends the calls and pauses as audio, then waits until the log holds `records` lines.
  void Hear(const std::vector<std::string>& items, size_t records) {
    MakeRecording("live.wav", items);
    const std::vector<int16_t> samples = ReadSound("live.wav").pcm;
    ASSERT_FALSE(samples.empty());
    ASSERT_TRUE(WriteAll(audio_, samples.data(), samples.size() * sizeof(int16_t)));
    // The program is paced by this stream, so waiting for its output is no measurement.
    for (int attempt = 0; attempt < WaitAttempts && LogLines().size() < records; ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(WaitStepMs));
    ASSERT_EQ(LogLines().size(), records) << "the station did not log the call";
  }

  // The exit code once the audio has ended; -1 if the station did not end by itself.
  int Finish() {
    close(audio_);
    audio_ = -1;
    return process_->Wait([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }).value_or(-1);
  }

 private:
  static constexpr int WaitAttempts = 1500;
  static constexpr int WaitStepMs = 20;
  std::optional<ChildProcess> process_;
  int audio_ = -1;
};

class Station : public ::testing::Test {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
  ScratchDirectory dir_{"station"};
};

// ---------------------------------------------------------------- records and sequences

TEST_F(Station, ACallIsLoggedWithWeekdayDateTimeAndComment) {
  struct Case {
    const char* startTime;
    std::string configuration;
    std::string expected;
  };
  const Case cases[] = {
      {StartTime, "12345 Gate open\r\n", Record("12345", "Gate open")},
      {"2024-03-10T00:00", "# nothing for this call\r\n", Record("12345", "", "So,10.03.24 00:00")},
      {"2000-01-01T23:59", "12345 Year 2000\r\n", Record("12345", "Year 2000", "Sa,01.01.00 23:59")},
      // The record's time is read after the reactions: the long tone V keys the
      // transmitter for 4.7 s, which carries the call into the next minute.
      {"2024-03-04T09:07:57", "12345 CALL V Late\r\n", Record("12345", "Late", "Mo,04.03.24 09:08")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    WriteHostFile("veska.cfg", c.configuration);
    std::remove("veska.log");
    StationRun run = ReceiveCalls({"+0.3", "12345", "+1"}, {Port}, {}, c.startTime);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(ReadHostFile("veska.log"), c.expected + "\r\n");
    EXPECT_NE(run.console.find(c.expected + "\r\n"), std::string::npos);
    EXPECT_EQ(run.console.find(MissingConfigMessage), std::string::npos);
    EXPECT_NE(run.console.find(PressKeyMessage), std::string::npos);
  }
}

TEST_F(Station, TheRepeatToneStandsForTheCharacterBeforeIt) {
  struct Case {
    std::vector<std::string> items;
    std::vector<std::string> sequences;
  };
  const Case cases[] = {
      {{"+0.3", "1E1E1", "+1"}, {"11111"}},
      {{"+0.3", "E1234", "+1"}, {"*1234"}},
      {{"+0.3", "1E2E3", "+1"}, {"11223"}},
      {{"+0.3", "12345", "+2.5", "1E1E1", "+2.5", "E1234", "+1"}, {"12345", "11111", "*1234"}},
  };
  WriteHostFile("veska.cfg", "# no reactions\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items[1]);
    std::remove("veska.log");
    StationRun run = ReceiveCalls(c.items);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::vector<std::string> expected;
    for (const std::string& s : c.sequences) expected.push_back(Record(s, ""));
    EXPECT_EQ(LogLines(), expected);
  }
}

// The program's vote forgets a call's last tone only two to three ticks after it; calls
// that follow 100 to 150 ms apart are still each a call of their own.
TEST_F(Station, CallsAMomentApartAreEachLogged) {
  WriteHostFile("veska.cfg", "# no reactions\r\n");
  StationRun run =
      ReceiveCalls({"+0.3", "12345", "+0.1", "67890", "+0.15", "24680", "+0.1", "13579", "+0.12", "35791", "+1"});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  std::vector<std::string> expected;
  for (const char* call : {"12345", "67890", "24680", "13579", "35791"}) expected.push_back(Record(call, ""));
  EXPECT_EQ(LogLines(), expected);
}

// A short tone just before a call (a piece of a vowel, a whistle) is no first character
// of it: 25 ms of 1750 Hz ('U') 20 ms before one call, 20 ms of 1980 Hz ('8') 10 ms
// before the next.
TEST_F(Station, AShortToneJustBeforeACallIsNoCharacterOfIt) {
  WriteHostFile("veska.cfg", "# no reactions\r\n");
  StationRun run = ReceiveCalls({"+0.3", "1750@0.025", "+0.02", "12345", "+1", "1980@0.02", "+0.01", "67890", "+1"});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(LogLines(), (std::vector<std::string>{Record("12345", ""), Record("67890", "")}));
}

// A whole tone of one row some 100 ms before a call (a vowel on 'C' or 'H') is no first
// character of it either: the program would still hold it when the call begins.
TEST_F(Station, AToneAloneJustBeforeACallIsNoCharacterOfIt) {
  WriteHostFile("veska.cfg", "# no reactions\r\n");
  StationRun run = ReceiveCalls({"+0.3", "800@0.05", "+0.08", "12345", "+1", "885@0.06", "+0.09", "67890", "+1"});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(LogLines(), (std::vector<std::string>{Record("12345", ""), Record("67890", "")}));
}

TEST_F(Station, TheRepeatLockHoldsBackTheSameCallOnly) {
  struct Case {
    const char* name;
    std::vector<std::string> items;
    std::vector<std::string> arguments;
    std::vector<std::string> sequences;
  };
  const Case cases[] = {
      {"twice within two seconds", {"+0.3", "12345", "+0.5", "12345", "+1"}, {Port}, {"12345"}},
      {"a third time, within the lock that the second restarted",
       {"+0.3", "12345", "+1.2", "12345", "+1.2", "12345", "+1"}, {Port}, {"12345"}},
      {"twice with /P0", {"+0.3", "12345", "+0.5", "12345", "+1"}, {Port, "/P0"}, {"12345", "12345"}},
      {"after the lock has run out", {"+0.3", "12345", "+2.5", "12345", "+1"}, {Port}, {"12345", "12345"}},
      {"a lock of one second with /P1", {"+0.3", "12345", "+1.2", "12345", "+1"}, {Port, "/P1"},
       {"12345", "12345"}},
      {"A, B, A", {"+0.3", "12345", "+0.3", "40320", "+0.3", "12345", "+1"}, {Port},
       {"12345", "40320", "12345"}},
  };
  WriteHostFile("veska.cfg", "# no reactions\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("veska.log");
    StationRun run = ReceiveCalls(c.items, c.arguments);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::vector<std::string> expected;
    for (const std::string& s : c.sequences) expected.push_back(Record(s, ""));
    EXPECT_EQ(LogLines(), expected);
  }
}

// ---------------------------------------------------------------- reactions

TEST_F(Station, BellSoundsTheTwoToneAlarmOnTheSpeaker) {
  WriteHostFile("veska.cfg", "12345 BELL Fire brigade\r\n");
  StationRun run = ReceiveCalls({"+0.3", "12345", "+7"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(LogLines(), std::vector<std::string>{Record("12345", "Fire brigade")});

  std::vector<TraceEvent> speaker = EventsStartingWith(ReadTrace(), "SPEAKER");
  ASSERT_EQ(speaker.size(), static_cast<size_t>(AlarmStartTicks + 1));
  std::vector<double> hz(AlarmStartTicks);
  for (int tick = 0; tick < AlarmStartTicks; ++tick)
    ASSERT_EQ(std::sscanf(speaker[tick].event.c_str(), "SPEAKER on %lf Hz", &hz[tick]), 1) << speaker[tick].event;
  // Which tone comes first depends on the phase left by earlier alarms; then they alternate.
  bool highFirst = std::fabs(hz[0] - AlarmHighHz) < std::fabs(hz[0] - AlarmLowHz);
  for (int tick = 0; tick < AlarmStartTicks; ++tick) {
    double want = ((tick % 2 == 0) == highFirst) ? AlarmHighHz : AlarmLowHz;
    EXPECT_NEAR(hz[tick], want, want * SpeakerAccuracy) << "tick " << tick + 1;
    EXPECT_NEAR(speaker[tick].ms - speaker[0].ms, tick * TickMs, TraceToleranceMs) << "tick " << tick + 1;
  }
  EXPECT_EQ(speaker.back().event, "SPEAKER off");
  EXPECT_NEAR(speaker.back().ms - speaker.front().ms, (AlarmStartTicks - 1) * TickMs, TraceToleranceMs);

  // The speaker file holds the same alarm: about 5.44 s of sound, alternating tones.
  Sound sound = ReadSound("speaker.wav");
  ASSERT_GT(sound.rate, 0);
  size_t first = 0, last = 0;
  for (size_t i = 0; i < sound.samples.size(); ++i)
    if (sound.samples[i] != 0) {
      if (first == 0) first = i;
      last = i;
    }
  double soundingMs = (last - first) * 1000.0 / sound.rate;
  EXPECT_NEAR(soundingMs, (AlarmStartTicks - 1) * TickMs, 2.0);
  const double firstS = static_cast<double>(first) / sound.rate;
  const std::vector<double> crossings = CrossingTimes(sound);
  for (int tick = 0; tick + 1 < AlarmStartTicks; ++tick) {
    double from = firstS + (tick * TickMs + 3) / 1000.0, to = firstS + ((tick + 1) * TickMs - 3) / 1000.0;
    EXPECT_NEAR(FrequencyBetween(crossings, from, to), hz[tick], hz[tick] * MeasurementAccuracy) << "tick " << tick + 1;
  }
}

TEST_F(Station, PttKeysTheTransmitterAndLptHoldsTheDataLines) {
  WriteHostFile("veska.cfg", "12345 PTT LPT5 Gate opened\r\n");
  StationRun run = ReceiveCalls({"+0.3", "12345", "+3"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(LogLines(), std::vector<std::string>{Record("12345", "Gate opened")});
  std::vector<TraceEvent> trace = ReadTrace();

  std::vector<std::pair<double, double>> keyed = RtsSpans(trace);
  ASSERT_EQ(keyed.size(), 1u);
  EXPECT_NEAR(keyed[0].second - keyed[0].first, PttStartTicks * TickMs, TraceToleranceMs);  // about 1.04 s

  // The data lines: 00 from the set-up, 05 on every tick of the pulse, 00 when it ends
  // and again when the hardware is restored.
  std::vector<TraceEvent> lpt = EventsStartingWith(trace, "LPT ");
  ASSERT_GE(lpt.size(), static_cast<size_t>(LptStartTicks + 3));
  size_t firstFive = 0;
  while (firstFive < lpt.size() && lpt[firstFive].event != "LPT 05") ++firstFive;
  ASSERT_LT(firstFive, lpt.size());
  for (size_t i = 0; i < firstFive; ++i) EXPECT_EQ(lpt[i].event, "LPT 00");
  size_t firstZeroAfter = firstFive;
  while (firstZeroAfter < lpt.size() && lpt[firstZeroAfter].event == "LPT 05") ++firstZeroAfter;
  ASSERT_LT(firstZeroAfter, lpt.size());
  for (size_t i = firstZeroAfter; i < lpt.size(); ++i) EXPECT_EQ(lpt[i].event, "LPT 00");
  EXPECT_EQ(firstZeroAfter - firstFive, static_cast<size_t>(LptStartTicks + 1));
  EXPECT_NEAR(lpt[firstZeroAfter].ms - lpt[firstFive].ms, LptStartTicks * TickMs, TraceToleranceMs);  // about 1.98 s
  // Both outputs start on the same tick, the first after the call was handled.
  EXPECT_NEAR(lpt[firstFive].ms, keyed[0].first, TraceToleranceMs);
}

TEST_F(Station, ARecordingThatEndsWithTheCallStillHoldsEveryTimedOutputWhole) {
  WriteHostFile("veska.cfg", "12345 BELL PTT LPT5 Everything\r\n");
  StationRun run = ReceiveCalls({"+0.3", "12345"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  std::vector<TraceEvent> trace = ReadTrace();

  std::vector<TraceEvent> speaker = EventsStartingWith(trace, "SPEAKER");
  ASSERT_FALSE(speaker.empty());
  EXPECT_EQ(speaker.back().event, "SPEAKER off");
  EXPECT_NEAR(speaker.back().ms - speaker.front().ms, (AlarmStartTicks - 1) * TickMs, TraceToleranceMs);
  std::vector<std::pair<double, double>> keyed = RtsSpans(trace);
  ASSERT_EQ(keyed.size(), 1u);
  EXPECT_NEAR(keyed[0].second - keyed[0].first, PttStartTicks * TickMs, TraceToleranceMs);
  std::vector<TraceEvent> lpt = EventsStartingWith(trace, "LPT ");
  auto pulse = std::find_if(lpt.begin(), lpt.end(), [](const TraceEvent& e) { return e.event == "LPT 05"; });
  ASSERT_NE(pulse, lpt.end());
  auto pulseEnd = std::find_if(pulse, lpt.end(), [](const TraceEvent& e) { return e.event == "LPT 00"; });
  ASSERT_NE(pulseEnd, lpt.end());
  EXPECT_NEAR(pulseEnd->ms - pulse->ms, LptStartTicks * TickMs, TraceToleranceMs);

  // The speaker's sound file sounds to the alarm's end.
  Sound sound = ReadSound("speaker.wav");
  ASSERT_GT(sound.rate, 0);
  size_t last = 0;
  for (size_t i = 0; i < sound.samples.size(); ++i)
    if (sound.samples[i] != 0) last = i;
  EXPECT_NEAR(last * 1000.0 / sound.rate, speaker.back().ms, 2.0);
}

// multimon-ng's windows are narrower than the steps of the UART divisor: of the tones the
// divisor makes, it accepts those of 0 to 4 only (5, 6, 7, 8, 9 and the repeat tone lie
// 0.7 to 1.5 % off), so the calls that it is to hear are written with these digits.
TEST_F(Station, AckAndCallSendOnTxdWhatAnIndependentDecoderHears) {
  WriteHostFile("veska.cfg",
                "12340 ACK Acknowledged\r\n"
                "23401 CALL 04321 ACK Relayed\r\n");
  StationRun run = ReceiveCalls({"+0.3", "12340", "+1.5", "23401", "+2"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(LogLines(), (std::vector<std::string>{Record("12340", "Acknowledged"), Record("23401", "Relayed")}));

  EXPECT_EQ(MultimonCalls("tx.wav"), (std::vector<std::string>{"12340", "04321", "23401"}));
  // Each send keys the transmitter for 200 ms and five 70 ms tones.
  std::vector<std::pair<double, double>> keyed = RtsSpans(ReadTrace());
  ASSERT_EQ(keyed.size(), 3u);
  for (const auto& span : keyed) EXPECT_NEAR(span.second - span.first, FiveToneKeyingMs, TraceToleranceMs);
  // 23401 is sent back after 04321 has been called, each send keyed on its own.
  EXPECT_GE(keyed[2].first, keyed[1].second);
}

// ---------------------------------------------------------------- the configuration file

TEST_F(Station, TheConfigurationIsReadAfreshForEveryCall) {
  WriteHostFile("veska.cfg", "12345 Before the edit\r\n");
  LiveStation station({Port});
  ASSERT_TRUE(station.Started());
  station.Hear({"+0.3", "12345", "+1"}, 1);
  WriteHostFile("veska.cfg", "# edited while receiving\r\n12345 LPT9 After the edit\r\n");
  station.Hear({"+1.5", "12345", "+1"}, 2);  // past the repeat lock
  EXPECT_EQ(station.Finish(), 0);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{Record("12345", "Before the edit"), Record("12345", "After the edit")}));
}

TEST_F(Station, WithoutConfigurationTheCallsAreLoggedWithAnEmptyComment) {
  StationRun run = ReceiveCalls({"+0.3", "12345", "+1", "23401", "+1"});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_NE(run.console.find(MissingConfigMessage + PressKeyMessage), std::string::npos);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{Record("12345", ""), Record("23401", "")}));
  EXPECT_NE(run.console.find(Record("12345", "") + "\r\n"), std::string::npos);
  // Without a configuration no reaction runs.
  EXPECT_TRUE(RtsSpans(ReadTrace()).empty());
  EXPECT_TRUE(EventsStartingWith(ReadTrace(), "SPEAKER").empty());
}

TEST_F(Station, AConfigurationCreatedAfterTheStartIsNotRead) {
  LiveStation station({Port});
  ASSERT_TRUE(station.Started());
  station.Hear({"+0.3", "12345", "+1"}, 1);
  WriteHostFile("veska.cfg", "12345 Too late\r\n");
  station.Hear({"+1.5", "12345", "+1"}, 2);  // past the repeat lock
  EXPECT_EQ(station.Finish(), 0);
  EXPECT_NE(ReadHostFile("console.out").find(MissingConfigMessage), std::string::npos);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{Record("12345", ""), Record("12345", "")}));
}

// ---------------------------------------------------------------- the log file

TEST_F(Station, TheLogIsCreatedOrAppendedAndItsTrailingEndMarkCut) {
  const std::string old = "12345 - So,03.03.24 18:00 -> Earlier\r\n";
  const std::string filler(200, 'x');
  struct Case {
    const char* name;
    bool exists;
    std::string before;
    std::string kept;  // what of the old file must stand before the new record
  };
  const Case cases[] = {
      {"missing", false, "", ""},
      {"empty", true, "", ""},
      {"one line", true, old, old},
      {"a mark at the end", true, old + "\x1a", old},
      {"a block padded with marks", true, old + std::string(90, '\x1a'), old},
      {"a mark with text behind it", true, old + "\x1a" + "left over\r\n", old + "\x1a" + "left over\r\n"},
      {"the last of two marks", true, old + "\x1a" + "a\x1a", old + "\x1a" + "a"},
      {"a mark 128 bytes before the end", true, old + "\x1a" + std::string(127, 'y'), old + "\x1a" + std::string(127, 'y')},
      {"a mark further back", true, old + "\x1a" + filler + "\r\n", old + "\x1a" + filler + "\r\n"},
  };
  WriteHostFile("veska.cfg", "12345 Now\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("veska.log");
    if (c.exists) WriteHostFile("veska.log", c.before);
    StationRun run = ReceiveCalls({"+0.3", "12345", "+1"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(ReadHostFile("veska.log"), c.kept + Record("12345", "Now") + "\r\n");
  }
}

// ---------------------------------------------------------------- the printer

TEST_F(Station, AWorkingPrinterReceivesEveryRecordWithSlashD) {
  struct Case {
    std::vector<std::string> arguments;
    bool printed;
  };
  const Case cases[] = {{{Port, "/D"}, true}, {{"/d", Port}, true}, {{Port}, false}};
  WriteHostFile("veska.cfg", "12345 First\r\n23401 Second\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    std::remove("veska.log");
    std::remove("printer.txt");
    StationRun run = ReceiveCalls({"+0.3", "12345", "+1", "23401", "+1"}, c.arguments, {"--printer", "printer.txt"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const std::string records = Record("12345", "First") + "\r\n" + Record("23401", "Second") + "\r\n";
    EXPECT_EQ(ReadHostFile("veska.log"), records);
    EXPECT_EQ(ReadHostFile("printer.txt"), c.printed ? records : "");
  }
}

TEST_F(Station, AFailingPrinterStopsTheProgramWithTheHardwareLeftSafe) {
  // Where a clean run puts the interrupt vectors back.
  StationRun clean = RunStation({"--trace", "clean.txt"}, {Port, "1"});
  ASSERT_EQ(clean.exitCode, 0) << clean.errors;
  std::vector<TraceEvent> cleanTrace = ReadTrace("clean.txt");
  auto lastOf = [](const std::vector<TraceEvent>& trace, const std::string& prefix) {
    std::vector<TraceEvent> events = EventsStartingWith(trace, prefix);
    return events.empty() ? std::string() : events.back().event;
  };
  const std::string timerVector = lastOf(cleanTrace, "VECTOR 08 ");
  const std::string serialVector = lastOf(cleanTrace, "VECTOR 0C ");
  ASSERT_FALSE(timerVector.empty());
  ASSERT_FALSE(serialVector.empty());

  // The alarm, the hold and the pulse are running when the record reaches the printer:
  // the call of A keys the transmitter for 200 ms without a tone, long enough for ticks.
  WriteHostFile("veska.cfg", "12345 BELL PTT LPT7 CALL A Printer test\r\n");
  struct Case {
    const char* name;
    std::vector<std::string> printer;
  };
  const Case cases[] = {
      {"no printer", {}},
      {"an unwritable printer path", {"--printer", "no-such-directory/printer.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("veska.log");
    StationRun run = ReceiveCalls({"+0.3", "12345", "+0.5", "23401", "+1"}, {Port, "/D"}, c.printer);
    EXPECT_EQ(run.exitCode, DeviceWriteFault) << run.errors;
    const std::string record = Record("12345", "Printer test");
    EXPECT_NE(run.console.find(record + "\r\n"), std::string::npos);
    EXPECT_EQ(ReadHostFile("veska.log"), record + "\r\n");

    std::vector<TraceEvent> trace = ReadTrace();
    std::vector<TraceEvent> vectors = EventsStartingWith(trace, "VECTOR");
    ASSERT_FALSE(vectors.empty());
    double restoredAt = vectors.back().ms;
    // Running outputs before the stop, so that their ending below is the stop's doing.
    std::vector<TraceEvent> lpt = EventsStartingWith(trace, "LPT ");
    ASSERT_GE(lpt.size(), 2u);
    EXPECT_EQ(lpt[lpt.size() - 2].event, "LPT 07");
    EXPECT_EQ(lastOf(trace, "LPT "), "LPT 00");
    std::vector<TraceEvent> speaker = EventsStartingWith(trace, "SPEAKER");
    ASSERT_GE(speaker.size(), 2u);
    EXPECT_TRUE(StartsWith(speaker[speaker.size() - 2].event, "SPEAKER on"));
    EXPECT_EQ(speaker.back().event, "SPEAKER off");
    EXPECT_GE(speaker.back().ms, restoredAt);
    EXPECT_EQ(lastOf(trace, "RTS"), "RTS off");
    EXPECT_EQ(lastOf(trace, "VECTOR 08 "), timerVector);
    EXPECT_EQ(lastOf(trace, "VECTOR 0C "), serialVector);
    // Nothing is handled after the stop: the second call never arrives.
    EXPECT_EQ(run.console.find("23401"), std::string::npos);
  }
}

}  // namespace
