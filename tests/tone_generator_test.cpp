// Tones on the speaker and on TxD, and the busy wait on channel 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <type_traits>

#include "platform/platform.h"
#include "hardware/serial_port.h"
#include "hardware/tone_generator.h"
#include "tests/support/frequency.h"
#include "tests/support/host_files.h"
#include "tests/support/installed_machine.h"
#include "tests/support/timer_clock.h"

using namespace testing_support;

namespace {

// Reduces the port log to port and value, in the order written, so that a whole sequence can be
// compared at once. Callers clear the log first to leave out what booting and installing wrote.
std::vector<std::pair<uint16_t, uint8_t>> WritesSinceClear() {
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  for (const auto& w : Writes()) writes.emplace_back(w.port, w.value);
  return writes;
}

TEST(StartTone, Tone10ThroughTheModemProgramsSpeakerAndUartInOrder) {
  BootWithPort(0x3F8, 4);
  InstallHardware();
  pc::ClearPortLog();
  StartTone(10, true);
  auto writes = WritesSinceClear();
  // The speaker divisor 497 is 0x01F1, sent low byte first. Divisor 24 gives 115200 / 24 = 4800
  // bits per second, and 0x55 alternates its bits, so two bits make one cycle and TxD carries 2400
  // Hz. The order counts: 0x3F8 takes the divisor only while DLAB is on, and data afterwards.
  const std::vector<std::pair<uint16_t, uint8_t>> expected = {
      {0x43, 0xB6}, {0x42, 0xF1}, {0x42, 0x01},  // 497
      {0x61, 0x03},
      {0x3FB, 0x93}, {0x3F8, 0x18}, {0x3F9, 0x00}, {0x3FB, 0x13},  // DLAB on, divisor 24, DLAB off
      {0x3F9, 0x02}, {0x3F8, 0x55}};
  // Must be fatal, since the next line builds a range of expected.size() elements from the start
  // of writes.
  ASSERT_GE(writes.size(), expected.size());
  EXPECT_EQ(std::vector(writes.begin(), writes.begin() + expected.size()), expected);
  // What follows is the serial handler refilling THR once interrupts are on again.
  const std::pair<uint16_t, uint8_t> refill{0x3F8, 0x55}, endOfInterrupt{0x20, 0x20};
  for (size_t i = expected.size(); i < writes.size(); ++i)
    EXPECT_TRUE(writes[i] == refill || writes[i] == endOfInterrupt);
}

TEST(StartTone, Tone13ForTheSpeakerOnlyLeavesTheUartAlone) {
  BootWithPort(0x3F8, 4);
  InstallHardware();
  pc::ClearPortLog();
  StartTone(13, false);
  // 0x05C1 is 1473, the rounded cycle of 810 Hz, and not the 1491 clocks that the classifier
  // listens for. The comparison is exact, with no tail allowed, because nothing is sent through
  // the UART here.
  const std::vector<std::pair<uint16_t, uint8_t>> expected = {{0x43, 0xB6}, {0x42, 0xC1}, {0x42, 0x05}, {0x61, 0x03}};
  EXPECT_EQ(WritesSinceClear(), expected);
}

TEST(StartTone, DivisorsForEveryRowFollowTheRounding) {
  const uint16_t frequencies[] = {1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200, 2400,
                                  2600, 2800, 810, 885, 1750, 1860, 2135, 2280, 970};
  for (uint8_t row = 1; row <= 19; ++row) {
    BootWithPort(0x3F8, 4);
    InstallHardware();
    pc::ClearPortLog();
    StartTone(row, true);
    uint32_t f = frequencies[row - 1];
    auto speaker = ValuesWrittenTo(0x42);
    ASSERT_EQ(speaker.size(), 2u);
    EXPECT_EQ(speaker[0] | (speaker[1] << 8), static_cast<int>(std::lround(TimerClockHz / f))) << int(row);
    auto dll = ValuesWrittenTo(0x3F8);
    ASSERT_FALSE(dll.empty());
    EXPECT_EQ(dll[0], static_cast<int>(std::lround(115200.0 / (2 * f)))) << int(row);
  }
}

TEST(StopTone, SilencesTheSpeakerAndReturnsToModemStatus) {
  BootWithPort(0x3F8, 4);
  InstallHardware();
  StartTone(10, true);
  pc::ClearPortLog();
  StopTone();
  // The speaker goes off first, then the UART's interrupt enable register is left with modem
  // status alone, so no transmit interrupt refills the sender.
  const std::vector<std::pair<uint16_t, uint8_t>> expected = {{0x61, 0x00}, {0x3F9, 0x08}};
  EXPECT_EQ(WritesSinceClear(), expected);
}

TEST(DelayMs, WaitsItsTargetToWithinAFewClocks) {
  for (int32_t ms : {70, 200, 1000, 3500}) {
    BootWithPort(0x3F8, 4);
    InstallHardware();
    uint64_t before = pc::Now();
    DelayMs(ms);
    double elapsed = static_cast<double>(pc::Now() - before);
    // The timer runs at 1193.18 clocks per millisecond, so 70 ms is 83522.6 and the target 83523.
    double target = std::round(ms * 1193.18);
    EXPECT_GT(elapsed, target - 8) << ms;
    EXPECT_LT(elapsed, target + 40) << ms;  // one reading interval plus the ticks that fell inside
  }
}

TEST(DelayMs, ZeroAndNegativeReturnAfterOneReading) {
  // A target of zero or less is already met when the first elapsed time is compared. INT32_MIN is
  // included because it has no positive counterpart in 32 bits.
  for (int32_t ms : {0, -5, -2000000000, INT32_MIN}) {
    BootWithPort(0x3F8, 4);
    InstallHardware();
    pc::ClearPortLog();
    DelayMs(ms);
    EXPECT_EQ(ValuesWrittenTo(0x43).size(), 2u) << ms;  // the first reading and one more
  }
}

// A count whose target has undefined behaviour (an overflow, the negation of the most
// negative count) is no constant expression, so the concept below is false for it.
template <int32_t Ms>
concept TargetIsDefined = requires { typename std::integral_constant<int32_t, DelayTargetClocks(Ms)>; };

// The count is a template argument so that the target can be tested as a constant expression. If
// it is undefined, the first check fails and the discarded branch keeps the call from being made
// at run time.
template <int32_t Ms>
void ExpectTarget(int32_t clocks) {
  EXPECT_TRUE(TargetIsDefined<Ms>) << Ms;
  if constexpr (TargetIsDefined<Ms>) {
    EXPECT_EQ(DelayTargetClocks(Ms), clocks) << Ms;
  }
}

TEST(DelayMs, TargetIsDefinedForEveryCountAndRoundsHalvesAwayFromZero) {
  // 1799000 ms is 2146530820 clocks, just under the int32_t maximum of 2147483647; 1800000 ms
  // would exceed it. Larger counts are held at this value, and large negative ones at its
  // negative.
  const int32_t longest = static_cast<int32_t>(std::llround(1799000 * 1193.18));
  ExpectTarget<0>(0);
  ExpectTarget<1>(1193);
  ExpectTarget<70>(83523);
  ExpectTarget<200>(238636);
  ExpectTarget<1000>(1193180);
  ExpectTarget<3500>(4176130);
  // -5965.9 rounds to -5966, as far from zero as +5 would.
  ExpectTarget<-5>(-5966);
  ExpectTarget<1799000>(longest);
  ExpectTarget<1799001>(longest);
  ExpectTarget<INT32_MAX>(longest);
  ExpectTarget<-2000000000>(-longest);
  ExpectTarget<INT32_MIN + 1>(-longest);
  ExpectTarget<INT32_MIN>(-longest);
}

// A written sound file's frequency over the whole of it, from where it crosses its mean.
double WholeFileFrequency(const std::string& path) {
  Sound sound = ReadSound(path);
  // Avoids dividing by zero below; a frequency of 0 then fails the caller's comparison.
  if (sound.samples.empty()) return 0;
  // The wave need not be centred on zero, so its own mean serves as the crossing level.
  double mean = 0;
  for (float s : sound.samples) mean += s;
  mean /= sound.samples.size();
  return FrequencyBetween(CrossingTimes(sound, mean), 0, sound.Seconds());
}

TEST(StartTone, Tone10MeasuresTheTonesFrequencyInTheWrittenSoundFiles) {
  ScratchDirectory dir("veska-tone-files");
  pc::MachineOptions options;
  options.txAudioPath = (dir.Path() / "tx.wav").string();
  options.speakerAudioPath = (dir.Path() / "speaker.wav").string();
  BootWithPort(0x3F8, 4, options);
  InstallHardware();
  StartTone(10, true);
  DelayMs(300);
  StopTone();
  DelayMs(50);
  pc::PowerOff();
  EXPECT_NEAR(WholeFileFrequency(options.txAudioPath), 2400.0, 2.0);
  EXPECT_NEAR(WholeFileFrequency(options.speakerAudioPath), TimerClockHz / 497, 2.0);
}

}  // namespace
