// The level recorder that renders TxD and the speaker into WAV files.
#include "pc/host/level_recorder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/frequency.h"
#include "tests/support/host_files.h"
#include "tests/support/timer_clock.h"

namespace {

using testing_support::ClocksPerSecond;
using testing_support::ClocksPerTick;
using testing_support::Crossing;
using testing_support::CrossingsInSamples;
using testing_support::ReadSound;
using testing_support::ScratchDirectory;
using testing_support::Sound;
using testing_support::TimerClockHz;

// Level changes stamped in timer clocks go into a recorder, and the tests check the 16-bit samples
// that come out. The rule behind many expected values is that a sample holds the mean level over
// its span, weighted by time, so an edge inside a sample gives a value in between. A file test
// sets levels, closes the recorder at an end clock, lets it go out of scope and then reads the WAV
// file back. The live test puts a capturing sink in place of the file and calls RenderTo between
// changes.
constexpr double FullScale = 32767.0;

class Recorder : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_.Path() / name).string(); }

  ScratchDirectory dir_{"veska-sound"};
};

// Times, in samples, where the rendered wave rises through zero; each sample stands for
// the middle of its span.
std::vector<double> RisingCrossings(const Sound& sound) {
  std::vector<double> at = CrossingsInSamples(sound.samples, 0, Crossing::Rising);
  // The shift is the same for each crossing, so it cancels in the differences that the frequency
  // test takes.
  for (double& t : at) t += 0.5;
  return at;
}

// A square wave as the machine draws one: each half period starts at its rounded clock.
void DrawSquare(pc::LevelRecorder& recorder, double hz, double seconds, float level) {
  // Kept as a fraction: at 2400 Hz half a period is about 248.58 clocks, and an error from
  // rounding it here would add up over thousands of edges.
  double half = ClocksPerSecond / hz / 2;
  uint64_t halves = static_cast<uint64_t>(seconds * hz * 2);
  // Each edge is rounded from its own multiple of the half period, so it is off by half a clock at
  // most: 0, 249, 497, 746 at 2400 Hz. Even k is the high half, and the last half lasts until the
  // caller closes the recorder.
  for (uint64_t k = 0; k < halves; ++k) recorder.SetLevel(static_cast<uint64_t>(std::llround(k * half)), k % 2 ? -level : level);
}

TEST_F(Recorder, SquareWavesKeepTheirFrequencyCycleByCycle) {
  struct Case {
    uint32_t rate;
    double hz;
  };
  for (Case c : {Case{48000, 2400}, Case{48000, 1830}, Case{48000, 1060}, Case{22050, 2400}, Case{8000, 2400}}) {
    std::string path = Path("square.wav");
    std::string error;
    {
      pc::LevelRecorder recorder(path, c.rate, error);
      ASSERT_TRUE(recorder.ok()) << error;
      DrawSquare(recorder, c.hz, 1.0, 0.5f);
      recorder.Close(ClocksPerSecond);
    }
    Sound sound = ReadSound(path);
    ASSERT_EQ(sound.rate, static_cast<int>(c.rate));
    std::vector<double> rising = RisingCrossings(sound);
    // The wave starts high at clock 0, which is no crossing, so one second of 2400 Hz has 2399
    // rising edges; the bound leaves room for one fewer.
    ASSERT_GE(rising.size(), static_cast<size_t>(c.hz) - 2) << c.rate << "/" << c.hz;
    // n crossings enclose n - 1 whole cycles, and dividing by the samples between the first and
    // the last leaves the incomplete ends out.
    double measured = (rising.size() - 1) * c.rate / (rising.back() - rising.front());
    EXPECT_NEAR(measured, c.hz, 0.1) << c.rate << "/" << c.hz;
    // Area sampling puts each edge's sample between the two levels, so every single cycle
    // reads within a fraction of a sample, not a whole sample, of its length.
    double period = c.rate / c.hz;
    for (size_t i = 1; i < rising.size(); ++i)
      ASSERT_NEAR(rising[i] - rising[i - 1], period, 0.25) << c.rate << "/" << c.hz << " cycle " << i;
  }
}

TEST_F(Recorder, TheSampleHoldingAChangeIsTheMeanOfBothLevels) {
  struct Case {
    uint32_t rate;
    uint64_t clock;
    float before, after;
  };
  // Clocks 24 and 25 lie on either side of the first sample boundary at 48 kHz, near 24.86. A
  // change after exactly one second falls on a boundary, so sample 8000 at 8 kHz takes the new
  // level whole.
  for (Case c : {Case{48000, 1000, -0.5f, 0.5f}, Case{48000, 24, 0.5f, -0.5f}, Case{48000, 25, 0.0f, 1.0f},
                 Case{48000, ClocksPerSecond / 2, 0.25f, -0.75f}, Case{22050, 54, -1.0f, 1.0f}, Case{8000, 1193, 0.5f, 0.0f},
                 Case{8000, ClocksPerSecond, -0.5f, 0.5f}}) {
    std::string path = Path("step.wav");
    std::string error;
    {
      pc::LevelRecorder recorder(path, c.rate, error);
      ASSERT_TRUE(recorder.ok()) << error;
      recorder.SetLevel(0, c.before);
      recorder.SetLevel(c.clock, c.after);
      recorder.Close(c.clock + ClocksPerSecond / 100);
    }
    Sound sound = ReadSound(path);
    // Sample k spans clocks [k, k + 1) * ClocksPerSecond / rate.
    uint64_t scaled = c.clock * c.rate;
    // In units of clock times rate a sample is ClocksPerSecond long, so the division gives the
    // sample's index without rounding error and the remainder gives the share of it before the
    // change. Clock 1000 at 48 kHz gives sample 40 with a share of about 0.229.
    size_t k = static_cast<size_t>(scaled / ClocksPerSecond);
    double before = static_cast<double>(scaled - k * ClocksPerSecond) / ClocksPerSecond;
    double expected = (c.before * before + c.after * (1 - before)) * FullScale;
    std::string what = std::to_string(c.rate) + " Hz, change at clock " + std::to_string(c.clock);
    ASSERT_GT(sound.pcm.size(), k + 2) << what;
    EXPECT_NEAR(sound.pcm[k], expected, 0.5) << what;
    for (size_t i = 0; i < k; ++i) ASSERT_EQ(sound.pcm[i], std::lround(c.before * FullScale)) << what << ", sample " << i;
    for (size_t i = k + 1; i < sound.pcm.size(); ++i)
      ASSERT_EQ(sound.pcm[i], std::lround(c.after * FullScale)) << what << ", sample " << i;
  }
}

TEST_F(Recorder, ChangesWithinOneSampleAreAveraged) {
  // At 48 kHz a sample spans 24.86 clocks; a short pulse and its undershoot share one.
  std::string path = Path("pulse.wav");
  std::string error;
  {
    pc::LevelRecorder recorder(path, 48000, error);
    recorder.SetLevel(1000, 1.0f);   // sample 40 spans clocks 994.3 to 1019.2
    recorder.SetLevel(1005, -1.0f);
    recorder.SetLevel(1008, 0.5f);
    recorder.SetLevel(1008, 0.0f);   // the same clock: the later level holds
    recorder.Close(2000);
  }
  Sound sound = ReadSound(path);
  // The level 0.5 lasts no time and adds nothing. The 2 clocks that remain, spread over 24.86,
  // give about 0.080 of full scale, or 2636.
  double area = 5 * 1.0 + 3 * -1.0;
  EXPECT_NEAR(sound.pcm[40], area / (TimerClockHz / 48000) * FullScale, 0.5);
  for (size_t i = 0; i < sound.pcm.size(); ++i)
    if (i != 40) {
      EXPECT_EQ(sound.pcm[i], 0) << "sample " << i;
    }
}

TEST_F(Recorder, EveryPulseKeepsItsArea) {
  std::mt19937 random(99);
  // At 48 kHz a gap may fit in one sample or reach over several; at 8 kHz a sample of about 149
  // clocks takes in several changes.
  std::uniform_int_distribution<uint64_t> gap(1, 60);
  for (uint32_t rate : {48000u, 22050u, 8000u}) {
    std::string path = Path("area.wav");
    std::string error;
    double area = 0;  // level times clocks
    {
      pc::LevelRecorder recorder(path, rate, error);
      uint64_t clock = 0;
      float level = 0;
      while (clock < ClocksPerSecond / 10) {
        uint64_t next = clock + gap(random);
        area += level * static_cast<double>(next - clock);
        clock = next;
        level = level == 0 ? 0.8f : 0;
        recorder.SetLevel(clock, level);
      }
      // The loop may stop with the level still at 0.8, and that level then counts until the close.
      area += level * static_cast<double>(ClocksPerSecond / 5 - clock);
      recorder.Close(ClocksPerSecond / 5);
    }
    Sound sound = ReadSound(path);
    double rendered = 0;
    for (int16_t s : sound.pcm) rendered += s / FullScale * ClocksPerSecond / rate;
    // Only the rounding to 16 bits, half a step per sample at most, is lost.
    EXPECT_NEAR(rendered, area, sound.pcm.size() * 0.5 / FullScale * ClocksPerSecond / rate) << rate;
  }
}

TEST_F(Recorder, AnIdleLevelStaysPutToTheEnd) {
  std::string path = Path("idle.wav");
  std::string error;
  {
    pc::LevelRecorder recorder(path, pc::DefaultSoundRate, error);
    recorder.SetLevel(0, -0.5f);
    recorder.Close(10 * ClocksPerSecond);
  }
  Sound sound = ReadSound(path);
  ASSERT_EQ(sound.pcm.size(), 10u * pc::DefaultSoundRate);
  // Half of 32767 is 16383.5, and the half step rounds away from zero.
  for (size_t i = 0; i < sound.pcm.size(); ++i) ASSERT_EQ(sound.pcm[i], -16384) << "sample " << i;
}

TEST_F(Recorder, LengthFollowsTheEndClock) {
  struct Case {
    uint64_t endClock;
    // Rounded up from the end clock: a sample lasts about 24.86 clocks, so 24 clocks need one
    // sample and 25 need two.
    size_t samples;
  };
  // A partly played last sample is kept, as the mean over its played part.
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{24, 1}, Case{25, 2}, Case{ClocksPerSecond, 48000}, Case{ClocksPerSecond + 1, 48001}}) {
    std::string path = Path("length.wav");
    std::string error;
    {
      pc::LevelRecorder recorder(path, 48000, error);
      recorder.SetLevel(0, 0.5f);
      recorder.Close(c.endClock);
    }
    Sound sound = ReadSound(path);
    EXPECT_EQ(sound.pcm.size(), c.samples) << "end clock " << c.endClock;
    // Averaged over the whole span instead, the sample for end clock 1 would be only about 659.
    for (int16_t s : sound.pcm) EXPECT_EQ(s, 16384) << "end clock " << c.endClock;
  }
}

TEST_F(Recorder, LevelIsOffUntilFirstSetAndLateClocksCountAsTheLastChange) {
  std::string path = Path("order.wav");
  std::string error;
  {
    pc::LevelRecorder recorder(path, 8000, error);
    recorder.SetLevel(59659, 1.0f);  // exactly where sample 400 starts
    recorder.SetLevel(100, -1.0f);   // before the last change: taken as at clock 59659
    recorder.Close(2 * 59659);
  }
  Sound sound = ReadSound(path);
  ASSERT_EQ(sound.pcm.size(), 800u);
  for (size_t i = 0; i < 400; ++i) ASSERT_EQ(sound.pcm[i], 0) << i;
  // The 1.0 set at the same clock lasted no time, so sample 400 already holds the later level in
  // full. Full negative level is -32767, not -32768.
  for (size_t i = 400; i < 800; ++i) ASSERT_EQ(sound.pcm[i], -32767) << i;
}

TEST_F(Recorder, WritesPlainSixteenBitMonoWave) {
  std::string path = Path("format.wav");
  std::string error;
  {
    pc::LevelRecorder recorder(path, pc::DefaultSoundRate, error);
    DrawSquare(recorder, 2400, 0.1, 0.5f);
    recorder.Close(ClocksPerSecond / 10);
    recorder.Close(ClocksPerSecond);   // a second close changes nothing
    recorder.SetLevel(ClocksPerSecond, 1.0f);
  }
  Sound sound = ReadSound(path);
  EXPECT_EQ(sound.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << std::hex << sound.format;
  EXPECT_EQ(sound.channels, 1);
  // The recorder was given pc::DefaultSoundRate, so this also fixes that constant at 48000, on
  // which the literal sizes below depend.
  EXPECT_EQ(sound.rate, 48000);
  EXPECT_EQ(sound.pcm.size(), 4800u);
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char header[44] = {};
  ASSERT_EQ(std::fread(header, 1, sizeof header, f), sizeof header);
  std::fseek(f, 0, SEEK_END);
  const long fileSize = std::ftell(f);
  std::fclose(f);
  auto text = [&](size_t at) { return std::string(reinterpret_cast<const char*>(header + at), 4); };
  // WAV numbers are little-endian; putting them together byte by byte works on a host of either
  // byte order.
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(header[at] | header[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  // The canonical header that every reader takes (Python's wave module among them):
  // a 16-byte "fmt " chunk of format 1 (PCM), never WAVE_FORMAT_EXTENSIBLE, then the data.
  EXPECT_EQ(text(0), "RIFF");
  // The RIFF size leaves out the first 8 bytes, the tag and the size field itself.
  EXPECT_EQ(u32(4), static_cast<uint32_t>(fileSize - 8));
  EXPECT_EQ(text(8), "WAVE");
  EXPECT_EQ(text(12), "fmt ");
  EXPECT_EQ(u32(16), 16u) << "fmt chunk size";
  EXPECT_EQ(u16(20), 1u) << "format tag: PCM";
  EXPECT_EQ(u16(22), 1u) << "channels";
  EXPECT_EQ(u32(24), 48000u) << "sample rate";
  EXPECT_EQ(u32(28), 96000u) << "bytes per second";
  EXPECT_EQ(u16(32), 2u) << "block align";
  EXPECT_EQ(u16(34), 16u) << "bits per sample";
  EXPECT_EQ(text(36), "data");
  EXPECT_EQ(u32(40), 4800u * 2);
  EXPECT_EQ(fileSize, 44 + 4800 * 2);
}

TEST_F(Recorder, ClosedByItsOwnerAtTheLastChangeWhenNeverClosed) {
  std::string path = Path("unclosed.wav");
  std::string error;
  {
    pc::LevelRecorder recorder(path, 48000, error);
    recorder.SetLevel(0, 0.5f);
    recorder.SetLevel(ClocksPerSecond / 2, -0.5f);
  }
  Sound sound = ReadSound(path);
  // Without an end clock the destructor closes at the last change, so the final -0.5 lasts no time
  // and only the first half second is kept.
  EXPECT_EQ(sound.pcm.size(), 24000u);
}

TEST_F(Recorder, AFileThatCannotBeCreatedIsAClearError) {
  std::string path = Path("no/such/dir/tx.wav");
  std::string error;
  pc::LevelRecorder recorder(path, 48000, error);
  EXPECT_FALSE(recorder.ok());
  EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  recorder.SetLevel(10, 1.0f);  // harmless on a recorder that failed
  recorder.Close(100);
}

// A live sink's side: every sample as it is handed over.
class CapturingSink : public pc::SampleSink {
 public:
  // The recorder owns the sink and destroys it, so the samples go to the caller's vector, which
  // has to outlive the recorder.
  explicit CapturingSink(std::vector<int16_t>& samples) : samples_(samples) {}
  bool Write(const int16_t* samples, size_t count, std::string&) override {
    samples_.insert(samples_.end(), samples, samples + count);
    return true;
  }
  bool Close(std::string&) override { return true; }
  bool Live() const override { return true; }

 private:
  std::vector<int16_t>& samples_;
};

TEST(LiveRecorder, FedTickByTickItHandsOnEachSampleAsItsTimePassesAndTheSameSound) {
  constexpr uint32_t Rate = 48000;
  constexpr double Hz = 1160;
  const double half = ClocksPerSecond / Hz / 2;
  const uint64_t silentUntil = ClocksPerSecond / 4, endClock = ClocksPerSecond;
  // A quarter second of silence, then the tone until the end.
  auto draw = [&](pc::LevelRecorder& recorder, bool feedTicks, std::vector<int16_t>& seen) {
    uint64_t nextTick = ClocksPerTick;
    for (uint64_t k = 0;; ++k) {
      const uint64_t clock = silentUntil + static_cast<uint64_t>(std::llround(k * half));
      if (clock >= endClock) break;
      // Ticks up to the next change are rendered before the change is set, so that the clocks
      // given to the recorder keep going forward. After the last change no more ticks come, and
      // Close hands over the rest.
      while (feedTicks && nextTick <= clock) {
        recorder.RenderTo(nextTick);
        // Rounded down: a sample still under way at the tick is held back until it is complete.
        EXPECT_EQ(seen.size(), nextTick * Rate / ClocksPerSecond) << "at clock " << nextTick;
        nextTick += ClocksPerTick;
      }
      recorder.SetLevel(clock, k % 2 ? -0.5f : 0.5f);
    }
    recorder.Close(endClock);
  };
  std::vector<int16_t> atOnce, asItRuns;
  {
    pc::LevelRecorder recorder(std::make_unique<CapturingSink>(atOnce), Rate);
    draw(recorder, false, atOnce);
  }
  {
    pc::LevelRecorder recorder(std::make_unique<CapturingSink>(asItRuns), Rate);
    EXPECT_TRUE(recorder.live());
    draw(recorder, true, asItRuns);
  }
  ASSERT_EQ(asItRuns.size(), atOnce.size());
  ASSERT_EQ(atOnce.size(), Rate);
  // A tick may split a sample into two parts, and one step of difference in its rounding is
  // allowed.
  for (size_t i = 0; i < atOnce.size(); ++i) ASSERT_NEAR(asItRuns[i], atOnce[i], 1) << "sample " << i;
}

}  // namespace
