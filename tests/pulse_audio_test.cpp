// Live sound through PulseAudio: the speaker and the transmitter's audio played to a
// sink, the receiver's audio recorded from a source, on a daemon of the test's own with a
// null sink whose monitor is the recording's source.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/frequency.h"
#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "tests/support/power_on_vectors.h"
#include "tests/support/ptt_send.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/shell.h"
#include "tests/support/sound_files.h"
#include "tests/support/timer_clock.h"
#include "tests/support/veska_binary.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string Sample = Samples + "calls.flac";
const std::string SampleConfig = Samples + "veska.cfg";
constexpr char Modem[] = "$3f8,4";
constexpr char Sink[] = "vsink";
constexpr char RecordRate[] = "22050";
constexpr char SentCall[] = "12340";        // tones that multimon-ng takes from TxD (1 to 4, 0)
constexpr int16_t SpaceLevel = 8000;        // TxD's space is +16384, its idle mark -16384

constexpr int AlarmTicks = 99;            // tick intervals from the alarm's first tone to its end
constexpr double HighToneHz = 1159.6;     // tone 2 from channel 2's divisor
constexpr double LowToneHz = 810.0;       // tone 13
constexpr double ToneToleranceHz = 3.0;
constexpr int PureAlarmTicks = 40;        // the sample's first calls send nothing this early
constexpr double SoundLevel = 0.05;       // a sample above this is sound, below it a pause
constexpr double PauseSeconds = 0.008;    // the gap between the alarm and what follows is 15 ms
constexpr int AlarmEndTicks = 9;
constexpr double ToneMarginSeconds = 0.005;

// Where the first sound of a recording starts, in seconds; -1 when it is silent.
double FirstSound(const Sound& sound) {
  for (size_t i = 0; i < sound.samples.size(); ++i)
    if (std::fabs(sound.samples[i]) >= SoundLevel) return static_cast<double>(i) / sound.rate;
  return -1;
}

// Where the first pause of at least PauseSeconds begins after `from`, in seconds.
double FirstPauseAfter(const Sound& sound, double from) {
  const std::vector<float>& s = sound.samples;
  const size_t pause = static_cast<size_t>(PauseSeconds * sound.rate);
  size_t quiet = 0;
  for (size_t i = static_cast<size_t>(from * sound.rate); i < s.size(); ++i) {
    quiet = std::fabs(s[i]) < SoundLevel ? quiet + 1 : 0;
    if (quiet == pause) return static_cast<double>(i + 1 - pause) / sound.rate;
  }
  return sound.Seconds();
}

// The alarm's length: from its first tone to the pause at its end. The sample's calls
// send during the alarm, and the end of a send silences the speaker until the next tick,
// so the alarm's own end is the first pause in its last half second.
double AlarmSeconds(const Sound& sound) {
  const double start = FirstSound(sound);
  return FirstPauseAfter(sound, start + (AlarmTicks - AlarmEndTicks) * TickSeconds) - start;
}

// The calls and comments of a log, without the times (a live run takes its own time).
std::vector<std::string> CallsOfLog(const std::string& log) {
  std::vector<std::string> calls;
  for (std::string line : TextLines(log)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t timeFrom = line.find(" - "), timeTo = line.find(" -> ");
    if (timeFrom != std::string::npos && timeTo != std::string::npos && timeFrom < timeTo)
      line.erase(timeFrom, timeTo - timeFrom);
    calls.push_back(line);
  }
  return calls;
}

std::string VeskaOnSample(const std::string& machineOptions) {
  return ShellQuoted(Veska) + " --audio " + ShellQuoted(Sample) + " --start-time " + StartTime + " " +
         machineOptions + " " + ShellQuoted(Modem);
}

void WaitALittle() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

class PulseAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PulseDaemon::Installed()) GTEST_SKIP() << "pulseaudio is not installed (Debian package pulseaudio)";
    std::string error;
    ASSERT_TRUE(daemon_.Start(Sink, error)) << error;
    fs::copy_file(SampleConfig, "veska.cfg");
  }

  // Runs a PulseAudio client or veska as a child that talks to the test's daemon.
  std::unique_ptr<ChildProcess> Client(const std::string& program, const std::vector<std::string>& words,
                                       int out, const std::string& errorsPath) {
    return std::make_unique<ChildProcess>(program, words, -1, out, errorsPath, [this] { daemon_.BecomeClient(); });
  }

  // parec recording what is played into the sink, 48 kHz mono, into a WAV file.
  std::unique_ptr<ChildProcess> RecordTheSink(const std::string& path) {
    return Client(ProgramOnPath("parec"),
                  {"-d", std::string(Sink) + ".monitor", "--rate=48000", "--channels=1", "--format=s16le",
                   "--file-format=wav", path},
                  -1, "parec.err");
  }

  ScratchDirectory scratch_{"pulse"};
  PulseDaemon daemon_;
};

TEST_F(PulseAudio, TheSpeakerPlaysTheAlarmLiveAsTheWaveFileHoldsIt) {
  CommandRun fileRun = RunCommand(VeskaOnSample("--speaker-audio speaker.wav"));
  ASSERT_EQ(fileRun.exitCode, 0) << fileRun.err;
  const double fromFile = AlarmSeconds(ReadSound("speaker.wav"));

  std::unique_ptr<ChildProcess> parec = RecordTheSink("live.wav");
  ASSERT_TRUE(daemon_.AwaitStreams("source-outputs", 1)) << ReadHostFile("parec.err");
  CommandRun liveRun = RunCommand(daemon_.Client(VeskaOnSample(std::string("--speaker-audio pulse:") + Sink)));
  EXPECT_EQ(liveRun.exitCode, 0) << liveRun.err;
  EXPECT_EQ(liveRun.err, "");
  EXPECT_EQ(liveRun.out, fileRun.out) << "the console is the same whatever the speaker plays to";
  parec->Signal(SIGINT);
  ASSERT_EQ(parec->Wait(WaitALittle), 0) << ReadHostFile("parec.err");

  const Sound live = ReadSound("live.wav");
  ASSERT_EQ(live.rate, 48000);
  const double start = FirstSound(live);
  ASSERT_GE(start, 0) << "the recording of " << live.Seconds() << " s holds no sound";
  // The whole alarm, nothing cut off at its end.
  EXPECT_NEAR(AlarmSeconds(live), AlarmTicks * TickSeconds, 0.005);
  EXPECT_NEAR(AlarmSeconds(live), fromFile, 0.002);
  // Each tick's tone whole: a stream that ran dry would leave a gap in one.
  for (int tick = 0; tick < PureAlarmTicks; ++tick) {
    const double from = start + tick * TickSeconds + ToneMarginSeconds;
    const double to = start + (tick + 1) * TickSeconds - ToneMarginSeconds;
    EXPECT_NEAR(MeasuredFrequency(live, from, to), tick % 2 == 0 ? HighToneHz : LowToneHz, ToneToleranceHz)
        << "tick " << tick << " of the alarm";
  }
}

TEST_F(PulseAudio, TheReceiverHearsTheCallsPlayedIntoTheSource) {
  CommandRun fileRun = RunCommand(VeskaOnSample(""));
  ASSERT_EQ(fileRun.exitCode, 0) << fileRun.err;
  const std::vector<std::string> expected = CallsOfLog(ReadHostFile("veska.log"));
  ASSERT_FALSE(expected.empty());
  fs::remove("veska.log");

  const int console = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(console, 0);
  std::unique_ptr<ChildProcess> veska =
      Client(Veska, {"--audio", std::string("pulse:") + Sink + ".monitor", "--rate", RecordRate, "--start-time",
                     StartTime, Modem},
             console, "veska.err");
  close(console);
  ASSERT_TRUE(daemon_.AwaitStreams("source-outputs", 1)) << ReadHostFile("veska.err");
  CommandRun streams = RunCommand(daemon_.Client("pactl list source-outputs"));
  EXPECT_NE(streams.out.find("application.name = \"veska\""), std::string::npos) << streams.out;
  EXPECT_NE(streams.out.find("media.name = \"receiver audio\""), std::string::npos) << streams.out;

  CommandRun play = RunCommand(daemon_.Client("paplay -d " + std::string(Sink) + " " + ShellQuoted(Sample)));
  ASSERT_EQ(play.exitCode, 0) << play.err;
  // The last call is decoded a moment after its tones have come.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (CallsOfLog(fs::exists("veska.log") ? ReadHostFile("veska.log") : "").size() < expected.size() &&
         std::chrono::steady_clock::now() < giveUp)
    WaitALittle();
  // The operator's break ends receiving while veska waits for more audio.
  veska->Signal(SIGINT);
  EXPECT_EQ(veska->Wait(WaitALittle), 0) << ReadHostFile("veska.err");
  EXPECT_EQ(ReadHostFile("veska.err"), "");
  EXPECT_EQ(CallsOfLog(ReadHostFile("veska.log")), expected);
}

TEST_F(PulseAudio, ADeviceOrServerThatIsNotThereIsAMachineErrorAtStart) {
  struct Case {
    std::string options, message;
    bool serverThere;
  };
  const std::string noServer = "PULSE_SERVER=" + ShellQuoted("unix:" + fs::absolute("none").string()) + " ";
  const Case cases[] = {
      {"--speaker-audio pulse:nosuch", "veska: pulse:nosuch: PulseAudio has no sink called 'nosuch'\n", true},
      {"--tx-audio pulse:nosuch", "veska: pulse:nosuch: PulseAudio has no sink called 'nosuch'\n", true},
      {"--audio pulse:nosuch", "veska: pulse:nosuch: PulseAudio has no source called 'nosuch'\n", true},
      // The recording starts first, so no audio is lost while a live output starts up.
      {"--speaker-audio pulse:nosink --audio pulse:nosource",
       "veska: pulse:nosource: PulseAudio has no source called 'nosource'\n", true},
      {"--speaker-audio pulse", "veska: pulse: no PulseAudio server to connect to (Connection refused)\n", false},
      {"--audio pulse", "veska: pulse: no PulseAudio server to connect to (Connection refused)\n", false},
  };
  for (const Case& c : cases) {
    const std::string command = ShellQuoted(Veska) + " " + c.options + " " + ShellQuoted(Modem);
    CommandRun run = RunCommand(c.serverThere ? daemon_.Client(command) : noServer + command);
    EXPECT_EQ(run.exitCode, 2) << c.options;
    EXPECT_EQ(run.err, c.message) << c.options;
    EXPECT_EQ(run.out, "") << c.options;
  }
}

TEST_F(PulseAudio, AStreamThatFailsMidRunStopsTheMachineSafely) {
  const int console = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(console, 0);
  // Receive mode without audio waits for a key; both outputs play to one sink meanwhile.
  const std::string live = std::string("pulse:") + Sink;
  std::unique_ptr<ChildProcess> veska =
      Client(Veska, {"--tx-audio", live, "--speaker-audio", live, "--trace", "trace.txt", Modem}, console, "veska.err");
  close(console);
  ASSERT_TRUE(daemon_.AwaitStreams("sink-inputs", 2)) << ReadHostFile("veska.err");
  CommandRun streams = RunCommand(daemon_.Client("pactl list sink-inputs"));
  EXPECT_NE(streams.out.find("application.name = \"veska\""), std::string::npos) << streams.out;
  EXPECT_NE(streams.out.find("media.name = \"PC speaker\""), std::string::npos) << streams.out;
  EXPECT_NE(streams.out.find("media.name = \"transmitter audio\""), std::string::npos) << streams.out;

  daemon_.Kill();
  EXPECT_EQ(veska->Wait(WaitALittle), 2);
  // One line for each stream that failed, naming it.
  const std::vector<std::string> errors = TextLines(ReadHostFile("veska.err"));
  ASSERT_GE(errors.size(), 1u);
  ASSERT_LE(errors.size(), 2u) << ReadHostFile("veska.err");
  for (const std::string& line : errors) {
    const bool named = line.rfind("veska: " + live + ": playing the PC speaker failed (", 0) == 0 ||
                       line.rfind("veska: " + live + ": playing the transmitter audio failed (", 0) == 0;
    EXPECT_TRUE(named) << line;
  }
  // The safe stop ran: the vectors it hooked were given back before the end.
  EXPECT_EQ(VectorsAtTheEnd(ReadHostFile("trace.txt")), PowerOnVectors());
}

TEST_F(PulseAudio, AServerThatHangsIsGivenUpAndTheMachineStopsSafely) {
  const int console = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(console, 0);
  const std::string live = std::string("pulse:") + Sink;
  std::unique_ptr<ChildProcess> veska =
      Client(Veska, {"--speaker-audio", live, "--trace", "trace.txt", Modem}, console, "veska.err");
  close(console);
  ASSERT_TRUE(daemon_.AwaitStreams("sink-inputs", 1)) << ReadHostFile("veska.err");

  daemon_.Stall();
  EXPECT_EQ(veska->Wait(WaitALittle), 2) << "the machine went on and stopped itself";
  EXPECT_EQ(ReadHostFile("veska.err"),
            "veska: " + live + ": playing the PC speaker stalled: the sound server took nothing for 2 s\n");
  EXPECT_EQ(VectorsAtTheEnd(ReadHostFile("trace.txt")), PowerOnVectors());
}

TEST_F(PulseAudio, ARecordingThatFailsMidRunEndsReceivingWithAMachineError) {
  const int console = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(console, 0);
  const std::string source = std::string("pulse:") + Sink + ".monitor";
  std::unique_ptr<ChildProcess> veska =
      Client(Veska, {"--audio", source, "--rate", RecordRate, "--trace", "trace.txt", Modem}, console, "veska.err");
  close(console);
  ASSERT_TRUE(daemon_.AwaitStreams("source-outputs", 1)) << ReadHostFile("veska.err");

  daemon_.Kill();
  EXPECT_EQ(veska->Wait(WaitALittle), 2);
  const std::vector<std::string> errors = TextLines(ReadHostFile("veska.err"));
  ASSERT_EQ(errors.size(), 1u) << ReadHostFile("veska.err");
  EXPECT_EQ(errors[0].rfind("veska: " + source + ": recording failed (", 0), 0u) << errors[0];
  EXPECT_EQ(VectorsAtTheEnd(ReadHostFile("trace.txt")), PowerOnVectors());
}

TEST_F(PulseAudio, TheTransmitterAudioPlaysASendLiveAsTheWaveFileHoldsIt) {
  const std::string send = " --start-time " + std::string(StartTime) + " --tx-audio ";
  const std::string call = " " + ShellQuoted(Modem) + " " + SentCall;
  CommandRun fileRun = RunCommand(ShellQuoted(Veska) + send + "tx.wav" + call);
  ASSERT_EQ(fileRun.exitCode, 0) << fileRun.err;

  std::unique_ptr<ChildProcess> parec = RecordTheSink("live.wav");
  ASSERT_TRUE(daemon_.AwaitStreams("source-outputs", 1)) << ReadHostFile("parec.err");
  CommandRun liveRun = RunCommand(daemon_.Client(ShellQuoted(Veska) + send + "pulse:" + Sink + call));
  EXPECT_EQ(liveRun.exitCode, 0) << liveRun.err;
  EXPECT_EQ(liveRun.out, fileRun.out);
  parec->Signal(SIGINT);
  ASSERT_EQ(parec->Wait(WaitALittle), 0) << ReadHostFile("parec.err");

  // An independent decoder hears the call in what was played.
  const std::string decode = Sox() + " -V1 live.wav -t raw -r 22050 -e signed -b 16 -c 1 - | " + MultimonNg() +
                             " -q -a ZVEI1 -t raw - > peer.txt";
  ASSERT_EQ(Shell(decode), 0);
  EXPECT_EQ(TextLines(ReadHostFile("peer.txt")), std::vector<std::string>{std::string("ZVEI1: ") + SentCall});

  // From the first start bit on, the samples are the file's, none lost or doubled.
  const Sound file = ReadSound("tx.wav"), live = ReadSound("live.wav");
  auto firstSpace = [](const Sound& sound) {
    size_t i = 0;
    while (i < sound.pcm.size() && sound.pcm[i] < SpaceLevel) ++i;
    return i;
  };
  const size_t fromFile = firstSpace(file), fromLive = firstSpace(live);
  ASSERT_LT(fromFile, file.pcm.size());
  ASSERT_LE(fromLive + (file.pcm.size() - fromFile), live.pcm.size());
  for (size_t i = 0; fromFile + i < file.pcm.size(); ++i)
    ASSERT_NEAR(live.pcm[fromLive + i], file.pcm[fromFile + i], 1) << "sample " << i << " after the first start bit";
}

TEST_F(PulseAudio, ARealTransmitterKeyIsReleasedOnlyOnceTheLiveSendHasBeenHeard) {
  WriteHostFile("ttyFAKE0", "");
  const std::string port = (fs::current_path() / "ttyFAKE0").string();
  auto send = [&](const std::string& txAudio) {
    std::string err;
    return PttReleaseLagMs(daemon_, VESKA_FAKE_SERIAL_PORT, port, txAudio, SentCall, err);
  };
  // Played live, the last tone is heard a stream's lag after the virtual time sent it.
  constexpr double ShortestLagMs = 40, LongestLagMs = 1000;
  const double liveLag = send("pulse:" + std::string(Sink));
  EXPECT_GE(liveLag, ShortestLagMs);
  EXPECT_LE(liveLag, LongestLagMs);
  // Into a file, there is nothing to wait for.
  EXPECT_EQ(send("tx.wav"), 0.0);
}

}  // namespace
