// The whole receive path on the virtual PC: a sound file through the converter onto DSR,
// the 8250's modem-status interrupt through the 8259A into SerialInterruptHandler, and
// the period mailbox taken as the receive loop takes it and classified.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "codec/tone_classifier.h"
#include "codec/tone_tables.h"
#include "platform/platform.h"
#include "hardware/serial_interrupt.h"
#include "hardware/serial_port.h"
#include "tests/support/installed_machine.h"
#include "tests/support/timer_clock.h"

using namespace testing_support;

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr uint32_t TestRates[] = {8000, 22050, 44100, 48000, 96000};
constexpr double ToneSeconds = 0.5;
constexpr double FadeSeconds = 0.005;  // the receiver's squelch opens and closes softly
constexpr double ToneAmplitude = 0.5;
constexpr double CleanShare = 0.99;
constexpr uint16_t ComPort1 = 0x3F8;
constexpr uint8_t ComIrq = 4;

// A tone as the receiver delivers it, optionally with white Gaussian noise; written as a
// 16-bit sound file.
class ToneFile {
 public:
  ToneFile(uint32_t rate, double hz, double noiseRms, unsigned seed) {
    path_ = ::testing::TempDir() + "modem_path_" + std::to_string(::getpid()) + "_" +
            std::to_string(rate) + "_" + std::to_string(static_cast<int>(hz * 100)) + "_" +
            std::to_string(seed) + ".wav";
    size_t n = static_cast<size_t>(ToneSeconds * rate);
    size_t fade = static_cast<size_t>(FadeSeconds * rate);
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, noiseRms);
    std::vector<float> samples(n);
    for (size_t i = 0; i < n; ++i) {
      double envelope = 1.0;
      if (i < fade) envelope = static_cast<double>(i) / fade;
      if (n - 1 - i < fade) envelope = static_cast<double>(n - 1 - i) / fade;
      double v = ToneAmplitude * envelope * std::sin(2 * Pi * hz * i / rate);
      if (noiseRms > 0) v += noise(random);
      samples[i] = static_cast<float>(v);
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path_.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
      ADD_FAILURE() << "cannot write " << path_ << ": " << sf_strerror(nullptr);
      return;
    }
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
  }
  ~ToneFile() { std::remove(path_.c_str()); }
  ToneFile(const ToneFile&) = delete;
  ToneFile& operator=(const ToneFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Plays the file through the HamComm converter into a machine with the hardware installed and returns every period the
// foreground found in the mailbox, polled as the receive loop polls it, until the
// end-of-recording key arrives.
std::vector<uint16_t> ReceivedPeriods(const std::string& audioPath) {
  pc::MachineOptions options;
  options.audioPath = audioPath;
  options.frontEnd = "hamcomm";
  options.recordPortLog = false;
  BootWithPort(ComPort1, ComIrq, options);
  InstallHardware();
  std::vector<uint16_t> periods;
  for (;;) {
    if (EdgeMailbox.PeriodReady != 0) {
      EdgeMailbox.PeriodReady = 0;
      uint16_t period = EdgeMailbox.MeasuredPeriod;
      periods.push_back(period);
    }
    if (BiosKeyWaiting()) break;
  }
  RestoreHardware();
  pc::PowerOff();
  return periods;
}

struct Share {
  size_t periods = 0;
  size_t matching = 0;
  double Fraction() const { return periods == 0 ? 0.0 : static_cast<double>(matching) / periods; }
};

// The first period after start-up pairs with no set LastCounter; every later one counts.
Share ShareClassifiedAs(const std::vector<uint16_t>& periods, uint8_t row) {
  Share share;
  for (size_t i = 1; i < periods.size(); ++i) {
    ++share.periods;
    if (ClassifyPeriod(periods[i]) == row) ++share.matching;
  }
  return share;
}

// The cycle a row listens for; for 'C' that is 800 Hz, not the 810 Hz it is sent at.
double ListenedFrequency(uint8_t row) { return TimerClockHz / TonePeriodClocks[row]; }

std::string RowName(uint8_t row) { return std::string("row ") + std::to_string(row) + " '" + static_cast<char>(ToneChars[row]) + "'"; }

// The on-air frequency of a row, where its nominal cycle lies inside the row's own
// classification with a clock to spare on either side. That leaves out 'C', which listens
// at 800 Hz, and 'L', whose 1860 Hz cycle of 641.5 clocks straddles the 641/642 boundary
// with '7'.
bool NominalCycleInsideRow(uint8_t row) {
  double cycle = TimerClockHz / ToneFrequencyHz[row];
  return ClassifyPeriod(static_cast<uint16_t>(std::floor(cycle) - 1)) == row &&
         ClassifyPeriod(static_cast<uint16_t>(std::ceil(cycle) + 1)) == row;
}

struct Tone {
  uint8_t row;
  double hz;
};

void ExpectCleanShare(uint32_t rate, const Tone& tone) {
  ToneFile file(rate, tone.hz, 0.0, tone.row);
  Share share = ShareClassifiedAs(ReceivedPeriods(file.Path()), tone.row);
  // Every cycle of the tone reaches the mailbox: the foreground never falls behind.
  EXPECT_GE(share.periods, static_cast<size_t>(tone.hz * (ToneSeconds - 2 * FadeSeconds)))
      << RowName(tone.row) << " at " << tone.hz << " Hz, " << rate << " Hz audio";
  EXPECT_GE(share.Fraction(), CleanShare) << RowName(tone.row) << " at " << tone.hz << " Hz, " << rate
                                          << " Hz audio: " << share.matching << " of " << share.periods;
}

TEST(ModemPath, CleanTonesClassifyAsTheirRowAtEveryRate) {
  for (uint32_t rate : TestRates)
    for (uint8_t row = 1; row <= ToneRowCount; ++row) ExpectCleanShare(rate, Tone{row, ListenedFrequency(row)});
}

TEST(ModemPath, CleanTonesAtTheirOnAirFrequency) {
  size_t rows = 0;
  for (uint8_t row = 1; row <= ToneRowCount; ++row) {
    if (!NominalCycleInsideRow(row)) continue;
    ++rows;
    for (uint32_t rate : TestRates) ExpectCleanShare(rate, Tone{row, static_cast<double>(ToneFrequencyHz[row])});
  }
  EXPECT_EQ(rows, ToneRowCount - 2u) << "all but 'C' and 'L' are heard at the frequency they are sent at";
}

// White noise 25 dB below the tone. A crossing's time jitters by the noise over the
// tone's slope, so the low tones (800 to 970 Hz) lose many cycles past the +-10 clock
// window, and 'L' keeps only the lower half of its jitter, the upper half being '7's.
// Over 30 noise seeds at each rate the worst row kept 47 % and the mean over the rows
// stayed between 81 % and 84 %.
constexpr double NoiseSnrDb = 25;
constexpr double NoisyRowShare = 0.42;
constexpr double NoisyMeanShare = 0.78;

TEST(ModemPath, TonesInModerateNoise) {
  double noiseRms = ToneAmplitude / std::sqrt(2.0) / std::pow(10.0, NoiseSnrDb / 20);
  for (uint32_t rate : TestRates) {
    double sum = 0;
    for (uint8_t row = 1; row <= ToneRowCount; ++row) {
      ToneFile file(rate, ListenedFrequency(row), noiseRms, rate + row);
      Share share = ShareClassifiedAs(ReceivedPeriods(file.Path()), row);
      EXPECT_GE(share.Fraction(), NoisyRowShare) << RowName(row) << ", " << rate << " Hz audio: " << share.matching
                                                 << " of " << share.periods;
      sum += share.Fraction();
    }
    EXPECT_GE(sum / ToneRowCount, NoisyMeanShare) << rate << " Hz audio";
  }
}

}  // namespace
