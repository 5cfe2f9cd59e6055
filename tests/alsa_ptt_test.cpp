// The transmitter key and live sound through ALSA: with a device that plays in real time
// (ALSA's PulseAudio plugin on a daemon of the test's own), the key on a real serial port
// is released only once the device has played the last tone.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/shell.h"
#include "tests/support/veska_binary.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr char Modem[] = "$3f8,4";
constexpr char SentCall[] = "12340";
constexpr char Sink[] = "vsink";
constexpr char RealTime[] = "real-time";  // the ALSA device that plays into the sink

// The virtual time of the last `event` `state` line of a trace, in ms; -1 when none.
double LastTraceMs(const std::string& trace, const std::string& event, const std::string& state) {
  double last = -1;
  for (const std::string& line : TextLines(trace)) {
    std::istringstream words(line);
    double ms;
    std::string e, s;
    if (words >> ms >> e >> s && e == event && s == state) last = ms;
  }
  return last;
}

class AlsaPtt : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PulseDaemon::Installed()) GTEST_SKIP() << "pulseaudio is not installed (Debian package pulseaudio)";
    std::string error;
    ASSERT_TRUE(daemon_.Start(Sink, error)) << error;
    WriteHostFile("asound.conf", "pcm." + std::string(RealTime) + " {\n  type pulse\n  device \"" + Sink + "\"\n}\n");
    ASSERT_EQ(setenv("ALSA_CONFIG_PATH", (scratch_.Path() / "asound.conf").c_str(), 1), 0);
  }
  void TearDown() override { unsetenv("ALSA_CONFIG_PATH"); }

  ScratchDirectory scratch_{"alsa-ptt"};
  PulseDaemon daemon_;
};

TEST_F(AlsaPtt, ARealTransmitterKeyIsReleasedOnlyOnceTheDeviceHasPlayedTheSend) {
  WriteHostFile("ttyFAKE0", "");
  const std::string port = (fs::current_path() / "ttyFAKE0").string();
  const std::string preload = "LD_PRELOAD=" + ShellQuoted(VESKA_FAKE_SERIAL_PORT) + " VESKA_FAKE_PORT=" +
                              ShellQuoted(port) + " VESKA_FAKE_PORT_RECORD=record.txt ";
  auto send = [&](const std::string& txAudio) {
    std::remove("record.txt");
    CommandRun run = RunCommand(daemon_.Client(preload + ShellQuoted(Veska) + " --start-time " + StartTime +
                                               " --trace trace.txt --ptt " + ShellQuoted(port) + " --tx-audio " +
                                               txAudio + " " + ShellQuoted(Modem) + " " + SentCall));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string trace = ReadHostFile("trace.txt");
    const double rtsOff = LastTraceMs(trace, "RTS", "off"), pttOff = LastTraceMs(trace, "PTT", "off");
    EXPECT_GT(rtsOff, 0) << trace;
    EXPECT_GT(LastTraceMs(trace, "PTT", "on"), 0) << trace;
    const std::vector<std::string> record = TextLines(ReadHostFile("record.txt"));
    EXPECT_GE(record.size(), 2u);
    if (record.size() >= 2) {
      EXPECT_EQ(record[record.size() - 2], "BIC RTS -> dtr") << "released at the end";
      EXPECT_EQ(record.back(), "CLOSE -> -");
    }
    return pttOff - rtsOff;
  };
  // The device's buffer still holds the last tone when the virtual time has sent it.
  constexpr double ShortestLagMs = 40, LongestLagMs = 1000;
  const double lag = send(std::string("alsa:") + RealTime);
  EXPECT_GE(lag, ShortestLagMs);
  EXPECT_LE(lag, LongestLagMs);
  // Into a file, there is nothing to wait for.
  EXPECT_EQ(send("tx.wav"), 0.0);
}

}  // namespace
