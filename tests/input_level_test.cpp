// --level: a line a second of the audio on standard error (not a terminal here) with the
// audio's peak in dBFS and whether the front end hears a tone, for either converter.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/shell.h"
#include "tests/support/sound_files.h"
#include "tests/support/veska_binary.h"

namespace {

using namespace testing_support;

// Runs the built program on generated recordings and checks the level lines it writes to standard
// error. A test builds samples, writes them as a sound file and hands its name to the fixture's
// run method, which parses each line of the output. The tests then compare second, peak and tone
// with what the samples must give. The last test runs without the option and expects no output.
constexpr int Rate = 22050;
constexpr double ToneHz = 1060;          // the digit 1
constexpr float ToneAmplitude = 0.1f;    // -20 dBFS
// The tone stops halfway through second 2, so that second must still show the full peak and the
// tone from its first half.
constexpr double ToneFrom = 1.0, ToneTo = 2.5;
constexpr int Seconds = 4;

std::vector<float> ToneInSilence() {
  std::vector<float> samples(Rate * Seconds, 0.0f);
  for (int i = static_cast<int>(ToneFrom * Rate); i < static_cast<int>(ToneTo * Rate); ++i)
    samples[static_cast<size_t>(i)] = ToneAmplitude * static_cast<float>(std::sin(2 * std::numbers::pi * ToneHz * i / Rate));
  return samples;
}

struct LevelLine {
  // Stays -1 when the line lacks the expected head, so it matches no second of the audio.
  int second = -1;
  std::string peak;  // "silence" or the dBFS figure
  std::string tone;  // "no tone" or "tone N Hz"
};

// "veska: level at 1 s: peak -20.0 dBFS, tone 1060 Hz"
LevelLine Parse(const std::string& line) {
  LevelLine parsed;
  const std::string head = "veska: level at ";
  EXPECT_EQ(line.rfind(head, 0), 0u) << line;
  // EXPECT_EQ above records the failure but goes on; this return keeps std::stoi from throwing on
  // some other text.
  if (line.rfind(head, 0) != 0) return parsed;
  parsed.second = std::stoi(line.substr(head.size()));
  // The colon is sought after the head, which holds a ": " of its own. The example line gives
  // "peak -20.0 dBFS" and "tone 1060 Hz".
  const size_t colon = line.find(": ", head.size()), comma = line.find(", ");
  EXPECT_NE(comma, std::string::npos) << line;
  if (colon == std::string::npos || comma == std::string::npos) return parsed;
  parsed.peak = line.substr(colon + 2, comma - colon - 2);
  parsed.tone = line.substr(comma + 2);
  return parsed;
}

double PeakDbfs(const LevelLine& line) {
  EXPECT_EQ(line.peak.rfind("peak ", 0), 0u) << line.peak;
  // Needs a line with a figure: std::stod stops at the space before "dBFS", but throws on the rest
  // of "silence".
  return std::stod(line.peak.substr(5));
}

// "no tone" gives 0, so a caller's frequency check fails instead of std::stod throwing.
double ToneFrequency(const LevelLine& line) {
  EXPECT_EQ(line.tone.rfind("tone ", 0), 0u) << line.tone;
  return line.tone.rfind("tone ", 0) == 0 ? std::stod(line.tone.substr(5)) : 0;
}

class Level : public ::testing::TestWithParam<const char*> {
 protected:
  std::vector<LevelLine> Run(const std::string& recording) {
    // The single quotes keep the shell from expanding $3 in the port argument.
    CommandRun run = RunCommand(Veska + " --level --converter " + GetParam() + " --audio " + recording + " '$3f8,4'");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<LevelLine> lines;
    for (const std::string& line : TextLines(run.err)) lines.push_back(Parse(line));
    return lines;
  }
  ScratchDirectory scratch_{"input_level"};
};

TEST_P(Level, ATwentyDecibelToneShowsItsPeakAndIsHeardWhileItLasts) {
  WriteSound("tone.wav", Rate, ToneInSilence());
  const std::vector<LevelLine> lines = Run("tone.wav");
  ASSERT_EQ(lines.size(), static_cast<size_t>(Seconds)) << "a line for each second of the audio";
  for (int s = 0; s < Seconds; ++s) EXPECT_EQ(lines[static_cast<size_t>(s)].second, s);
  for (int s : {0, 3}) {
    EXPECT_EQ(lines[static_cast<size_t>(s)].peak, "silence") << "second " << s;
    EXPECT_EQ(lines[static_cast<size_t>(s)].tone, "no tone") << "second " << s;
  }
  for (int s : {1, 2}) {
    // 20 * log10(0.1) = -20 dBFS.
    EXPECT_NEAR(PeakDbfs(lines[static_cast<size_t>(s)]), -20.0, 0.2) << "second " << s;
    EXPECT_NEAR(ToneFrequency(lines[static_cast<size_t>(s)]), ToneHz, ToneHz * 0.01) << "second " << s;
  }
}

// Loud noise has its peak, but no tone.
TEST_P(Level, NoiseIsNoTone) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
  std::vector<float> noise(Rate * 3);
  for (float& sample : noise) sample = uniform(random);
  WriteSound("noise.wav", Rate, noise);
  const std::vector<LevelLine> lines = Run("noise.wav");
  ASSERT_EQ(lines.size(), 3u);
  for (const LevelLine& line : lines) {
    // 20 * log10(0.5) is about -6.02; among 22050 uniform samples a second the largest lies close
    // to 0.5.
    EXPECT_NEAR(PeakDbfs(line), -6.0, 0.2) << "second " << line.second;
    EXPECT_EQ(line.tone, "no tone") << "second " << line.second;
  }
}

INSTANTIATE_TEST_SUITE_P(EachConverter, Level, ::testing::Values("filter", "hamcomm"));

// Without --level nothing is shown.
TEST(LevelNotAsked, ShowsNothing) {
  ScratchDirectory scratch("input_level");
  WriteSound("tone.wav", Rate, ToneInSilence());
  CommandRun run = RunCommand(Veska + " --audio tone.wav '$3f8,4'");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
}

}  // namespace
