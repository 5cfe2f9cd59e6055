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
#include "tests/support/ptt_send.h"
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
  auto send = [&](const std::string& txAudio) {
    std::string err;
    const double lag = PttReleaseLagMs(daemon_, VESKA_FAKE_SERIAL_PORT, port, txAudio, SentCall, err);
    EXPECT_EQ(err, "");
    return lag;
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
