// Live sound through ALSA without a sound card: a configuration of the test's own whose
// `file` PCMs over `null` read the recording from a raw file and write what is played
// into one, or into FIFOs that the test holds still.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "tests/support/power_on_vectors.h"
#include "tests/support/shell.h"
#include "tests/support/sound_files.h"
#include "tests/support/veska_binary.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string Sample = Samples + "calls.flac";
const std::string SampleConfig = Samples + "veska.cfg";
constexpr char Modem[] = "$3f8,4";
constexpr char RecordRate[] = "22050";
constexpr int RecordRateHz = 22050;
constexpr char SentCall[] = "12340";
constexpr int16_t SpaceLevel = 8000;  // TxD's space is +16384, its idle mark -16384

// The PCMs of the test's configuration.
constexpr char Recording[] = "recording";          // the sample, as raw samples
constexpr char Playing[] = "playing";              // into played.raw
constexpr char StalledPlaying[] = "stalled-playing";      // into a FIFO nobody reads
constexpr char StalledRecording[] = "stalled-recording";  // from a FIFO that goes quiet
constexpr char RecordingFile[] = "calls.raw";
constexpr char PlayedFile[] = "played.raw";
constexpr char PlayFifo[] = "play.fifo";
constexpr char RecordFifo[] = "record.fifo";

// A file PCM over the null device: it reads `infile` for a recording and writes what is
// played to `file`, samples as they are.
std::string FilePcm(const std::string& name, const fs::path& file, const fs::path& infile) {
  std::string pcm = "pcm." + name + " {\n  type file\n  slave.pcm { type null }\n  format raw\n  file \"" +
                    file.string() + "\"\n";
  if (!infile.empty()) pcm += "  infile \"" + infile.string() + "\"\n";
  return pcm + "}\n";
}

std::vector<int16_t> RawSamples(const std::string& path) {
  const std::string bytes = ReadHostFile(path);
  std::vector<int16_t> samples(bytes.size() / sizeof(int16_t));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return samples;
}

// From the first start bit on, where TxD first leaves its idle mark.
size_t FirstSpace(const std::vector<int16_t>& pcm) {
  size_t i = 0;
  while (i < pcm.size() && pcm[i] < SpaceLevel) ++i;
  return i;
}

void WaitALittle() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

class Alsa : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path dir = scratch_.Path();
    const fs::path null = "/dev/null";
    WriteHostFile("asound.conf", FilePcm(Recording, null, dir / RecordingFile) +
                                     FilePcm(Playing, dir / PlayedFile, "") +
                                     FilePcm(StalledPlaying, dir / PlayFifo, "") +
                                     FilePcm(StalledRecording, null, dir / RecordFifo));
    // Only the test's own devices: no sound card, no sound server.
    ASSERT_EQ(setenv("ALSA_CONFIG_PATH", (dir / "asound.conf").c_str(), 1), 0);
    fs::copy_file(SampleConfig, "veska.cfg");
  }
  void TearDown() override { unsetenv("ALSA_CONFIG_PATH"); }

  // veska as a child whose console goes to a file.
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& words) {
    const int console = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(console, 0);
    auto child = std::make_unique<ChildProcess>(Veska, words, -1, console, "veska.err");
    close(console);
    return child;
  }

  ScratchDirectory scratch_{"alsa"};
};

std::string LogSoFar() { return fs::exists("veska.log") ? ReadHostFile("veska.log") : ""; }

TEST_F(Alsa, TheSampleRecordedThroughAlsaGivesTheLogOfTheFileRun) {
  CommandRun fileRun = RunCommand(ShellQuoted(Veska) + " --audio " + ShellQuoted(Sample) + " --start-time " +
                                  StartTime + " " + ShellQuoted(Modem));
  ASSERT_EQ(fileRun.exitCode, 0) << fileRun.err;
  const std::string expected = ReadHostFile("veska.log");
  ASSERT_FALSE(expected.empty());
  fs::remove("veska.log");
  ASSERT_EQ(Shell(Sox() + " -V1 " + ShellQuoted(Sample) + " -t raw -r " + RecordRate + " -e signed -b 16 -c 1 " +
                  RecordingFile),
            0);

  // After the recording the null device goes on with silence, as a quiet receiver would.
  std::unique_ptr<ChildProcess> veska = Start({"--audio", std::string("alsa:") + Recording, "--rate", RecordRate,
                                               "--start-time", StartTime, Modem});
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (TextLines(LogSoFar()).size() < TextLines(expected).size() && std::chrono::steady_clock::now() < giveUp)
    WaitALittle();
  // The operator's break ends receiving while veska waits for more audio.
  veska->Signal(SIGINT);
  EXPECT_EQ(veska->Wait(WaitALittle), 0) << ReadHostFile("veska.err");
  EXPECT_EQ(ReadHostFile("veska.err"), "");
  EXPECT_EQ(LogSoFar(), expected) << "the calls, their minute and their comments, byte for byte";
}

TEST_F(Alsa, ASendPlayedThroughAlsaHoldsTheSamplesOfTheWaveFile) {
  const std::string send = ShellQuoted(Veska) + " --start-time " + StartTime + " --tx-audio ";
  const std::string call = " " + ShellQuoted(Modem) + " " + SentCall;
  CommandRun fileRun = RunCommand(send + "tx.wav" + call);
  ASSERT_EQ(fileRun.exitCode, 0) << fileRun.err;
  CommandRun liveRun = RunCommand(send + "alsa:" + Playing + call);
  EXPECT_EQ(liveRun.exitCode, 0) << liveRun.err;
  EXPECT_EQ(liveRun.err, "");
  EXPECT_EQ(liveRun.out, fileRun.out) << "the console is the same whatever TxD plays to";

  // From the first start bit on, the samples are the file's, none lost, doubled or changed.
  const std::vector<int16_t> file = ReadSound("tx.wav").pcm, played = RawSamples(PlayedFile);
  const size_t fromFile = FirstSpace(file), fromPlayed = FirstSpace(played);
  ASSERT_LT(fromFile, file.size());
  ASSERT_LE(fromPlayed + (file.size() - fromFile), played.size());
  for (size_t i = 0; fromFile + i < file.size(); ++i)
    ASSERT_EQ(played[fromPlayed + i], file[fromFile + i]) << "sample " << i << " after the first start bit";
}

TEST_F(Alsa, ADeviceThatIsNotThereIsOneLineAndAMachineErrorAtStart) {
  struct Case {
    std::string options, message;
  };
  const Case cases[] = {
      {"--speaker-audio alsa:nosuch", "veska: alsa:nosuch: ALSA has no device called 'nosuch'\n"},
      {"--tx-audio alsa:nosuch", "veska: alsa:nosuch: ALSA has no device called 'nosuch'\n"},
      {"--audio alsa:nosuch", "veska: alsa:nosuch: ALSA has no device called 'nosuch'\n"},
      // The test's configuration has no default device.
      {"--audio alsa", "veska: alsa: ALSA has no device called 'default'\n"},
      // The recording starts first, so no audio is lost while a live output starts up.
      {"--speaker-audio alsa:noplayer --audio alsa:norecorder",
       "veska: alsa:norecorder: ALSA has no device called 'norecorder'\n"},
  };
  for (const Case& c : cases) {
    CommandRun run = RunCommand(ShellQuoted(Veska) + " " + c.options + " " + ShellQuoted(Modem));
    EXPECT_EQ(run.exitCode, 2) << c.options;
    EXPECT_EQ(run.err, c.message) << c.options;
    EXPECT_EQ(run.out, "") << c.options;
  }
}

TEST_F(Alsa, ADeviceThatTakesNothingIsGivenUpAndTheMachineStopsSafely) {
  ASSERT_EQ(mkfifo(PlayFifo, 0600), 0);
  // A reader that never reads: once the pipe is full, the device takes nothing more.
  const int reader = open(PlayFifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const std::string live = std::string("alsa:") + StalledPlaying;
  // Receive mode without audio waits for a key, the speaker's silence playing meanwhile.
  std::unique_ptr<ChildProcess> veska = Start({"--speaker-audio", live, "--trace", "trace.txt", Modem});
  EXPECT_EQ(veska->Wait(WaitALittle), 2) << "the machine went on and stopped itself";
  close(reader);
  EXPECT_EQ(ReadHostFile("veska.err"),
            "veska: " + live + ": playing the PC speaker stalled: the device took nothing for 2 s\n");
  EXPECT_EQ(VectorsAtTheEnd(ReadHostFile("trace.txt")), PowerOnVectors());
}

class AlsaRecordingThatGoesQuiet : public Alsa {
 protected:
  // A second of silence comes, then nothing, the FIFO still open.
  void SetUp() override {
    Alsa::SetUp();
    ASSERT_EQ(mkfifo(RecordFifo, 0600), 0);
    writer_ = open(RecordFifo, O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer_, 0);
    const std::vector<int16_t> second(RecordRateHz, 0);
    ASSERT_TRUE(WriteAll(writer_, second.data(), second.size() * sizeof(int16_t)));
  }
  void TearDown() override {
    if (writer_ >= 0) close(writer_);
    Alsa::TearDown();
  }

  std::unique_ptr<ChildProcess> Receive() {
    return Start({"--audio", std::string("alsa:") + StalledRecording, "--rate", RecordRate, "--trace", "trace.txt",
                  Modem});
  }

  int writer_ = -1;
};

TEST_F(AlsaRecordingThatGoesQuiet, IsGivenUpAndTheMachineStopsSafely) {
  std::unique_ptr<ChildProcess> veska = Receive();
  EXPECT_EQ(veska->Wait(WaitALittle), 2);
  EXPECT_EQ(ReadHostFile("veska.err"), "veska: alsa:" + std::string(StalledRecording) +
                                           ": recording stalled: the device delivered nothing for 2 s\n");
  const std::string trace = ReadHostFile("trace.txt");
  EXPECT_NE(trace.find("VECTOR"), std::string::npos) << "the program ran on the second that came";
  EXPECT_EQ(VectorsAtTheEnd(trace), PowerOnVectors());
}

TEST_F(AlsaRecordingThatGoesQuiet, ABreakEndsReceivingWithoutWaitingForTheDevice) {
  std::unique_ptr<ChildProcess> veska = Receive();
  // The reader waits in the device's read of the FIFO, which never returns.
  ASSERT_TRUE(veska->AwaitSleepingIn(SYS_read, RecordFifo)) << ReadHostFile("veska.err");
  veska->Signal(SIGINT);
  EXPECT_EQ(veska->Wait(WaitALittle), 0) << ReadHostFile("veska.err");
  EXPECT_EQ(ReadHostFile("veska.err"), "");
  EXPECT_EQ(VectorsAtTheEnd(ReadHostFile("trace.txt")), PowerOnVectors());
}

}  // namespace
