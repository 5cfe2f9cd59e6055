// How fast the real VESKA.COM runs on the virtual PC's emulated CPU (--program) beside
// the linked-in build, on the same recording: the bundled sample repeated into a longer
// one, decoded by the built veska both ways with the sample's veska.cfg. Prints audio
// seconds per CPU second (the child's user and system time), the median of three runs.
//
//   program_bench [REPEATS] [RECORDING]   (20 times samples/calls.flac unless given)
#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int DefaultRepeats = 20;
constexpr int Runs = 3;

struct Recording {
  std::string path;
  double seconds = 0;
};

// The recording `repeats` times over, as one WAV file.
bool Repeat(const std::string& from, int repeats, const std::string& to, Recording& made) {
  SF_INFO in{};
  SNDFILE* source = sf_open(from.c_str(), SFM_READ, &in);
  if (!source) return false;
  std::vector<float> samples(static_cast<size_t>(in.frames * in.channels));
  sf_readf_float(source, samples.data(), in.frames);
  sf_close(source);
  SF_INFO out{};
  out.samplerate = in.samplerate;
  out.channels = in.channels;
  out.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* sink = sf_open(to.c_str(), SFM_WRITE, &out);
  if (!sink) return false;
  for (int i = 0; i < repeats; ++i) sf_writef_float(sink, samples.data(), in.frames);
  sf_close(sink);
  made = Recording{to, static_cast<double>(in.frames) * repeats / in.samplerate};
  return true;
}

// The CPU seconds of one run of veska with these words in `dir`; negative when it failed.
double CpuSeconds(const std::vector<std::string>& words, const std::filesystem::path& dir) {
  std::filesystem::remove(dir / "veska.log");
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double MedianSpeed(const std::vector<std::string>& words, const std::filesystem::path& dir, double audioSeconds) {
  std::vector<double> speeds;
  for (int i = 0; i < Runs; ++i) {
    double cpu = CpuSeconds(words, dir);
    if (cpu < 0) return -1;
    speeds.push_back(audioSeconds / std::max(cpu, 1e-6));
  }
  std::sort(speeds.begin(), speeds.end());
  return speeds[Runs / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::atoi(argv[1]) : DefaultRepeats;
  const std::string source = argc > 2 ? argv[2] : std::string(VESKA_SOURCE_DIR) + "/samples/calls.flac";
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("program_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(std::string(VESKA_SOURCE_DIR) + "/samples/veska.cfg", dir / "veska.cfg");
  Recording recording;
  if (repeats < 1 || !Repeat(source, repeats, (dir / "recording.wav").string(), recording)) {
    std::fprintf(stderr, "program_bench: cannot make the recording from %s\n", source.c_str());
    std::filesystem::remove_all(dir);
    return 1;
  }
  const std::vector<std::string> station = {"--audio", recording.path, "--start-time", "2024-03-04T09:07"};
  std::vector<std::string> linked = {VESKA_BINARY};
  std::vector<std::string> com = {VESKA_BINARY, "--program", VESKA_COM_FILE};
  for (std::vector<std::string>* words : {&linked, &com}) {
    words->insert(words->end(), station.begin(), station.end());
    words->push_back("$3f8,4");
  }
  std::printf("%.0f s of audio (%s %d times), audio seconds per CPU second, median of %d runs:\n", recording.seconds,
              std::filesystem::path(source).filename().c_str(), repeats, Runs);
  const double linkedSpeed = MedianSpeed(linked, dir, recording.seconds);
  const double comSpeed = MedianSpeed(com, dir, recording.seconds);
  std::filesystem::remove_all(dir);
  if (linkedSpeed < 0 || comSpeed < 0) {
    std::fprintf(stderr, "program_bench: a run of veska failed\n");
    return 1;
  }
  std::printf("  linked-in program       %8.0f\n", linkedSpeed);
  std::printf("  VESKA.COM on the CPU    %8.0f\n", comSpeed);
  return 0;
}
