// The recordings of every call's audio (--record-calls), end to end: the built program on
// the sample, its WAV files read back and found again, sample for sample, in the sample.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/shell.h"
#include "tests/support/sound_files.h"
#include "tests/support/veska_binary.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

constexpr size_t SampleCalls = 6;  // the held-back one too
constexpr double PreRollSeconds = 1.0;
// The front end names a tone some 12 ms after it starts; the energy windows are 5 ms.
constexpr double OnsetToleranceSeconds = 0.030;
// The event's time is the DOS clock's, which moves with the timer's ticks (55 ms).
constexpr double EndToleranceSeconds = 0.060;

// Each call event's time (seconds into the start's minute) and recording, and each
// recording event's call and path, as a JSON reader sees them.
struct EventsRead {
  // The path is "-" for a call event without a recording field.
  std::vector<std::pair<double, std::string>> calls;
  std::vector<std::pair<std::string, std::string>> failures;
  bool anyRecordingField = false;
};

EventsRead ReadEvents(const std::string& path) {
  // Python's json module reads the events independently of the program that wrote them. Characters
  // from 17 on of a time such as 2024-03-04T09:07:01.250 are the seconds, 01.250, so the times
  // compare correctly only while a run stays within its first minute.
  const std::string script =
      "import json,sys\n"
      "for line in open(sys.argv[1], encoding='utf-8'):\n"
      "    e = json.loads(line)\n"
      "    if e['event'] == 'call':\n"
      "        print('call', e['time'][17:], e.get('recording', '-'), sep='\\t')\n"
      "    elif e['event'] == 'recording':\n"
      "        print('recording', e['call'], e['path'], e['error'], sep='\\t')\n";
  WriteHostFile("read_events.py", script);
  CommandRun run = RunCommand("python3 read_events.py " + ShellQuoted(path));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EventsRead read;
  for (const std::string& line : TextLines(run.out)) {
    std::vector<std::string> parts;
    std::istringstream in(line);
    for (std::string part; std::getline(in, part, '\t');) parts.push_back(part);
    // Three parts are enough for both kinds: a recording line has a fourth, the error, which isn't
    // kept, and getline yields no part for an empty one at the end.
    if (parts.size() >= 3 && parts[0] == "call") {
      read.calls.emplace_back(std::stod(parts[1]), parts[2]);
      read.anyRecordingField = read.anyRecordingField || parts[2] != "-";
    } else if (parts.size() >= 3 && parts[0] == "recording") {
      read.failures.emplace_back(parts[1], parts[2]);
    } else {
      ADD_FAILURE() << line;
    }
  }
  return read;
}

// Where the tones of a recording start, in seconds: a window of 5 ms whose level lies far
// above the noise after at least 100 ms of none (the tones are at half scale, the noise
// at 0.02).
std::vector<double> ToneOnsets(const Sound& sound) {
  // A 200th of the rate is 5 ms of samples, for example 40 at 8000 Hz. Twenty such windows make
  // the 100 ms of quiet.
  const size_t window = static_cast<size_t>(sound.rate / 200);
  const size_t quietWindows = 20;
  constexpr double ToneRms = 0.1;
  std::vector<double> onsets;
  // Starting as if quiet had gone before lets a tone in the very first window count as an onset.
  size_t quiet = quietWindows;
  for (size_t at = 0; at + window <= sound.samples.size(); at += window) {
    double sum = 0;
    for (size_t i = at; i < at + window; ++i) sum += sound.samples[i] * sound.samples[i];
    // A sine at half scale has an RMS of about 0.35 and the noise stays near 0.02, so 0.1
    // separates them with room on both sides.
    if (std::sqrt(sum / window) > ToneRms) {
      // Tones of one call that follow each other with less than 100 ms between them give a single
      // onset, so the list has one entry per burst.
      if (quiet >= quietWindows) onsets.push_back(static_cast<double>(at) / sound.rate);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return onsets;
}

// Where a recording's samples stand in the sample, exactly; -1 when they are not there.
long FoundAt(const Sound& sample, const Sound& recording) {
  // std::search finds an empty sequence at the very start, so without this check an empty
  // recording would seem to match at 0.
  if (recording.pcm.empty() || recording.pcm.size() > sample.pcm.size()) return -1;
  auto at = std::search(sample.pcm.begin(), sample.pcm.end(), recording.pcm.begin(), recording.pcm.end());
  return at == sample.pcm.end() ? -1 : static_cast<long>(at - sample.pcm.begin());
}

std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// The content is only filler of the wanted size, not sound. The age is set through the
// modification time, independently of the date in the file's name.
void MakeFile(const std::string& path, size_t bytes, std::chrono::hours age) {
  WriteHostFile(path, std::string(bytes, 'x'));
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// Each test runs the built program on the same sample and then compares three views of it: the
// events file, the folder of recordings and the messages on stderr.
class CallRecordings : public ::testing::Test {
 protected:
  void SetUp() override { WriteHostFile("veska.cfg", ReadHostFile(Samples + "veska.cfg")); }
  // Receives the sample with `options`; the program's exit code.
  int Receive(const std::string& options, const std::string& prefix = "") {
    // The prefix stands before the program's name, so a wrapper can start it. Console and error
    // files are overwritten by each run, while events.jsonl grows from run to run.
    return Shell(prefix + Veska + " --audio " + ShellQuoted(Samples + "calls.flac") + " --start-time " + StartTime +
                 " --events events.jsonl " + options + " '$3f8,4' > console.txt 2> errors.txt");
  }
  ScratchDirectory dir_{"veska-recordings"};
};

TEST_F(CallRecordings, EachCallOfTheSampleHasItsOwnFileFromASecondBeforeItsFirstToneOn) {
  constexpr int After = 2;
  ASSERT_EQ(Receive("--record-calls rec --record-seconds " + std::to_string(After)), 0) << ReadHostFile("errors.txt");
  EXPECT_EQ(ReadHostFile("errors.txt"), "");
  const EventsRead events = ReadEvents("events.jsonl");
  ASSERT_EQ(events.calls.size(), SampleCalls);
  EXPECT_TRUE(events.failures.empty());

  const Sound sample = ReadSound(Samples + "calls.flac");
  const std::vector<double> onsets = ToneOnsets(sample);
  ASSERT_EQ(onsets.size(), SampleCalls) << "the sample's calls, each one burst of tones";
  std::set<std::string> named;
  for (size_t i = 0; i < SampleCalls; ++i) {
    const auto& [time, path] = events.calls[i];
    SCOPED_TRACE(path);
    // rfind with position 0 matches only at the start of the path. The time in a file name has
    // dashes where the event's time has colons.
    ASSERT_EQ(path.rfind("rec/2024-03-04T09-07-", 0), 0u);
    // Drops the leading "rec/", so the names compare with those FilesIn returns.
    named.insert(path.substr(4));
    const Sound recording = ReadSound(path);
    ASSERT_EQ(recording.rate, sample.rate);
    ASSERT_EQ(recording.channels, 1);
    // The match is exact, sample for sample, so any resampling, gain or dropped block in a
    // recording makes it fail.
    const long at = FoundAt(sample, recording);
    ASSERT_GE(at, 0) << "the recording holds the receiver's audio as it came";
    const double start = static_cast<double>(at) / sample.rate;
    // The first call comes 0.6 s into the sample: its recording starts with the audio.
    EXPECT_NEAR(start, std::max(0.0, onsets[i] - PreRollSeconds), OnsetToleranceSeconds);
    // The last recordings can't run past the audio, so their end is the sample's end if that comes
    // before the call's time plus two seconds. The event's time serves as a position in the sample
    // because the start lies on a full minute.
    const double end = std::min(time + After, sample.Seconds());
    EXPECT_NEAR(start + recording.Seconds(), end, EndToleranceSeconds);
  }
  EXPECT_EQ(named, FilesIn("rec")) << "one file for each call, the two calls 40320 apart";
  // A set swallows duplicates, so this count is what shows that no two events named the same file.
  EXPECT_EQ(named.size(), SampleCalls);
}

TEST_F(CallRecordings, ARecordingLastsTheSecondsAfterItsCall) {
  ASSERT_EQ(Receive("--record-calls rec --record-seconds 1"), 0) << ReadHostFile("errors.txt");
  const EventsRead events = ReadEvents("events.jsonl");
  ASSERT_EQ(events.calls.size(), SampleCalls);
  const Sound sample = ReadSound(Samples + "calls.flac");
  // The held-back 40320 and 77777 come less than 2 s apart.
  const Sound one = ReadSound(events.calls[4].second);
  // Index 4 is the held-back repetition of 40320. Its recording has to end one second after its
  // own call, though 77777 follows soon after: a later call must not lengthen an earlier
  // recording.
  const long at = FoundAt(sample, one);
  ASSERT_GE(at, 0);
  EXPECT_NEAR(static_cast<double>(at) / sample.rate + one.Seconds(), events.calls[4].first + 1, EndToleranceSeconds);
  EXPECT_LT(one.Seconds(), 3.0);
}

TEST_F(CallRecordings, WithoutTheOptionNoEventNamesARecording) {
  ASSERT_EQ(Receive(""), 0) << ReadHostFile("errors.txt");
  const EventsRead events = ReadEvents("events.jsonl");
  EXPECT_EQ(events.calls.size(), SampleCalls);
  EXPECT_FALSE(events.anyRecordingField);
  // Searching the raw text also rules out recording events, which ReadEvents would list as
  // failures and not as a field of a call.
  EXPECT_EQ(ReadHostFile("events.jsonl").find("recording"), std::string::npos);
}

TEST_F(CallRecordings, RecordingsOlderThanTheDaysKeptGoButNoOtherFile) {
  fs::create_directory("rec");
  // The names of both old recordings lie more than seven days before the run's start, yet only the
  // first one goes. The age therefore comes from the modification time, ten days against two, and
  // not from the name.
  MakeFile("rec/2023-01-01T00-00-00_12345.wav", 1000, std::chrono::hours(24 * 10));
  MakeFile("rec/2023-01-02T00-00-00_23456.wav", 1000, std::chrono::hours(24 * 2));
  // These two are as old as the deleted recording, but neither has the .wav ending of one.
  MakeFile("rec/notes.txt", 1000, std::chrono::hours(24 * 10));
  MakeFile("rec/2023-01-01T00-00-00_12345.flac", 1000, std::chrono::hours(24 * 10));
  ASSERT_EQ(Receive("--record-calls rec --record-seconds 1 --record-keep 7"), 0) << ReadHostFile("errors.txt");
  const std::set<std::string> files = FilesIn("rec");
  EXPECT_EQ(files.count("2023-01-01T00-00-00_12345.wav"), 0u) << "ten days old";
  EXPECT_EQ(files.count("2023-01-02T00-00-00_23456.wav"), 1u) << "two days old";
  EXPECT_EQ(files.count("notes.txt"), 1u);
  EXPECT_EQ(files.count("2023-01-01T00-00-00_12345.flac"), 1u);
  // The two-day-old recording, notes.txt and the .flac file stay, and the six new recordings join
  // them: nine files.
  EXPECT_EQ(files.size(), 3 + SampleCalls);
}

TEST_F(CallRecordings, TheOldestRecordingsGoWhileTheyTakeMoreThanTheSizeKept) {
  // 100K is read as 102400 bytes, in units of 1024.
  constexpr uint64_t Limit = 100 * 1024;
  fs::create_directory("rec");
  MakeFile("rec/2023-01-01T00-00-00_11111.wav", 30000, std::chrono::hours(3));
  MakeFile("rec/2023-01-01T00-00-01_22222.wav", 30000, std::chrono::hours(2));
  // This file alone is larger than the limit. If it counted towards the size kept, the recordings
  // could never fit and would all have to go.
  MakeFile("rec/notes.txt", 200000, std::chrono::hours(4));
  ASSERT_EQ(Receive("--record-calls rec --record-seconds 1 --record-max-size 100K"), 0) << ReadHostFile("errors.txt");
  const EventsRead events = ReadEvents("events.jsonl");
  ASSERT_EQ(events.calls.size(), SampleCalls);
  uint64_t total = 0;
  std::set<std::string> files = FilesIn("rec");
  for (const std::string& name : files)
    if (name != "notes.txt") total += fs::file_size("rec/" + name);
  EXPECT_LE(total, Limit);
  // The lower bound catches a cleanup that removes far more than the limit asks for, which the
  // upper bound alone would accept.
  EXPECT_GT(total, Limit / 2) << "only as many went as had to";
  EXPECT_EQ(files.count("2023-01-01T00-00-00_11111.wav"), 0u) << "the oldest";
  EXPECT_EQ(files.count("notes.txt"), 1u) << "no recording of ours";
  EXPECT_EQ(files.count(events.calls.back().second.substr(4)), 1u) << "the newest";
}

// A disk that fills (here a limit on the size of the files veska writes, far below one
// recording) ends each recording with one line, not the station.
TEST_F(CallRecordings, AFullDiskStopsTheRecordingsNotTheStation) {
  constexpr int FileSizeLimit = 20000;
  // prlimit sets the limit for the program it starts, so only that run's writes are stopped at
  // 20000 bytes and not the test's own. The expected exit code 0 shows that the program outlives
  // the failed writes.
  ASSERT_EQ(Receive("--record-calls rec", "prlimit --fsize=" + std::to_string(FileSizeLimit) + " "), 0)
      << ReadHostFile("errors.txt");
  const EventsRead events = ReadEvents("events.jsonl");
  ASSERT_EQ(events.calls.size(), SampleCalls);
  ASSERT_EQ(events.failures.size(), SampleCalls);
  const std::vector<std::string> lines = TextLines(ReadHostFile("errors.txt"));
  ASSERT_EQ(lines.size(), SampleCalls);
  for (size_t i = 0; i < SampleCalls; ++i) {
    // A recording that fails is still named in its call event, and the failure event must give the
    // same path in the same order.
    EXPECT_EQ(events.failures[i].second, events.calls[i].second);
    EXPECT_NE(lines[i].find("veska: --record-calls: " + events.calls[i].second + ": writing the sound file failed"),
              std::string::npos)
        << lines[i];
    EXPECT_NE(lines[i].find("the station goes on"), std::string::npos) << lines[i];
    // file_size throws if the file is missing, so this also requires that the part written before
    // the failure stays on the disk.
    EXPECT_LE(fs::file_size(events.calls[i].second), static_cast<uintmax_t>(FileSizeLimit));
  }
  // Held-back calls are recorded but not logged, so the log has fewer lines than there are
  // recordings.
  EXPECT_EQ(TextLines(ReadHostFile("veska.log")).size(), SampleCalls - SampleHeldBackCalls);
}

TEST_F(CallRecordings, ARecordingNeverOverwritesAnother) {
  ASSERT_EQ(Receive("--record-calls rec --record-seconds 1"), 0) << ReadHostFile("errors.txt");
  const std::string first = ReadHostFile("rec/2024-03-04T09-07-01_12345.wav");
  // The same start time and sample lead to the same file names again. The longer --record-seconds
  // makes the new files differ from the old ones in length.
  ASSERT_EQ(Receive("--record-calls rec --record-seconds 2"), 0) << ReadHostFile("errors.txt");
  const EventsRead events = ReadEvents("events.jsonl");
  ASSERT_EQ(events.calls.size(), 2 * SampleCalls) << "the events file is appended to";
  // The events of the second run follow the six of the first, so index 6 is its first call, again
  // 12345, whose file now gets the suffix -2.
  EXPECT_EQ(events.calls[SampleCalls].second, "rec/2024-03-04T09-07-01_12345-2.wav");
  EXPECT_EQ(FilesIn("rec").size(), 2 * SampleCalls);
  EXPECT_EQ(ReadHostFile("rec/2024-03-04T09-07-01_12345.wav"), first);
  // The second run keeps one more second after the call, so the longer file must be the one with
  // the suffix.
  EXPECT_GT(ReadSound("rec/2024-03-04T09-07-01_12345-2.wav").Seconds(), ReadSound("rec/2024-03-04T09-07-01_12345.wav").Seconds());
}

TEST_F(CallRecordings, AFolderThatCannotBeMadeIsAMachineError) {
  // A plain file occupies the name the folder would need, so the run has to end with exit code 2
  // and a message instead of receiving without recordings.
  WriteHostFile("plain", "x");
  EXPECT_EQ(Receive("--record-calls plain"), 2);
  EXPECT_EQ(ReadHostFile("errors.txt"), "veska: plain: is no folder for the recordings\n");
  EXPECT_EQ(Receive("--record-seconds 5"), 2);
  EXPECT_EQ(ReadHostFile("errors.txt"), "veska: --record-seconds needs --record-calls DIR\n");
}

}  // namespace
