// The siren detector on its own: double tones and the wake tone answered after 2 s and
// told with their length, within the guideline's tolerances; and never a siren from
// speech, chords, a single tone, pairs outside the set, tones 20 Hz off or too short.
#include "pc/modem/siren_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "tests/support/shell.h"
#include "tests/support/sound_files.h"

namespace {

using namespace testing_support;
using pc::SirenDetector;
using pc::SirenFinding;

constexpr double Pi = 3.14159265358979323846;
constexpr double ClocksPerSecond = 1193180;
constexpr double Lead = 1.0;  // seconds of silence (or noise) before the tones

struct Tones {
  std::vector<double> hz;
  double seconds = 5.0;
  double amplitude = 0.25;  // each
};

// Lead, the tones, then a second more; white noise of `noiseRms` over all of it.
std::vector<float> Synthesise(double rate, const Tones& tones, double noiseRms = 0, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, noiseRms > 0 ? noiseRms : 1);
  const size_t count = static_cast<size_t>((Lead + tones.seconds + 1) * rate);
  std::vector<float> samples(count);
  for (size_t n = 0; n < count; ++n) {
    const double t = static_cast<double>(n) / rate;
    double x = noiseRms > 0 ? noise(random) : 0;
    if (t >= Lead && t < Lead + tones.seconds)
      for (double hz : tones.hz) x += tones.amplitude * std::sin(2 * Pi * hz * (t - Lead));
    samples[n] = static_cast<float>(x);
  }
  return samples;
}

std::vector<SirenFinding> Findings(uint32_t rate, const std::vector<float>& samples,
                                   pc::SirenTable table = pc::BuiltInSirenTable(), size_t chunk = 4096) {
  SirenDetector detector(rate, std::move(table));
  for (size_t at = 0; at < samples.size(); at += chunk)
    detector.Push(samples.data() + at, std::min(chunk, samples.size() - at));
  detector.Finish();
  std::vector<SirenFinding> findings;
  for (SirenFinding f; detector.PopFinding(f);) findings.push_back(f);
  return findings;
}

double Seconds(uint64_t clock) { return static_cast<double>(clock) / ClocksPerSecond; }

// One siren of `pattern`: answered 2 s (give or take 0.5 s) into its tones, ended with its length.
void ExpectSiren(const std::vector<SirenFinding>& findings, int pattern, double seconds, const std::string& what) {
  ASSERT_EQ(findings.size(), 2u) << what;
  EXPECT_EQ(findings[0].kind, SirenFinding::Kind::Response) << what;
  EXPECT_EQ(findings[1].kind, SirenFinding::Kind::End) << what;
  for (const SirenFinding& f : findings) EXPECT_EQ(f.pattern, pattern) << what;
  EXPECT_NEAR(Seconds(findings[0].startClock), Lead, 0.1) << what;
  EXPECT_NEAR(Seconds(findings[0].clock) - Lead, SirenDetector::ResponseSeconds, 0.5) << what;
  EXPECT_NEAR(findings[1].seconds, seconds, 0.1) << what;
  EXPECT_GE(Seconds(findings[1].clock), Lead + seconds) << what;
  EXPECT_LT(Seconds(findings[1].clock), Lead + seconds + 0.5) << what;
}

TEST(SirenDetector, EveryPatternOfTheTableIsAnsweredAfterTwoSecondsAndToldWithItsLength) {
  const pc::SirenTable table = pc::BuiltInSirenTable();
  for (uint32_t rate : {8000u, 22050u, 48000u}) {
    for (size_t p = 0; p < table.size(); ++p) {
      Tones tones{{static_cast<double>(table[p].lowHz)}, 4.75 + 0.25 * static_cast<double>(p % 3)};
      if (!table[p].Single()) tones.hz.push_back(table[p].highHz);
      ExpectSiren(Findings(rate, Synthesise(rate, tones)), static_cast<int>(p), tones.seconds,
                  table[p].TonesText() + " at " + std::to_string(rate) + " Hz");
    }
  }
}

TEST(SirenDetector, TonesWithinTheirToleranceAreTaken) {
  const struct {
    double low, high;
    int pattern;
  } edges[] = {{681, 1250, 0}, {669, 1230, 0}, {681, 819, 1}, {831, 1230, 2}, {819, 1875, 3}, {1250, 1845, 4}};
  for (const auto& e : edges)
    ExpectSiren(Findings(8000, Synthesise(8000, {{e.low, e.high}})), e.pattern, 5.0,
                std::to_string(e.low) + "+" + std::to_string(e.high));
}

TEST(SirenDetector, AnyChunkingGivesTheSameFindings) {
  const std::vector<float> samples = Synthesise(22050, {{825, 1860}}, 0.02);
  const std::vector<SirenFinding> whole = Findings(22050, samples, pc::BuiltInSirenTable(), samples.size());
  ASSERT_EQ(whole.size(), 2u);
  for (size_t chunk : {1u, 7u, 333u, 65536u}) {
    const std::vector<SirenFinding> chunked = Findings(22050, samples, pc::BuiltInSirenTable(), chunk);
    ASSERT_EQ(chunked.size(), whole.size()) << chunk;
    for (size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(chunked[i].clock, whole[i].clock) << chunk;
      EXPECT_EQ(chunked[i].seconds, whole[i].seconds) << chunk;
    }
  }
}

TEST(SirenDetector, AFadeOfATenthOfASecondDoesNotBreakTheTones) {
  std::vector<float> samples = Synthesise(8000, {{675, 1240}});
  for (size_t n = static_cast<size_t>(3.5 * 8000); n < static_cast<size_t>(3.6 * 8000); ++n) samples[n] = 0;
  ExpectSiren(Findings(8000, samples), 0, 5.0, "a fade");
}

TEST(SirenDetector, TonesInNoiseAreFound) {
  // Each tone at 0.1 in noise of the pair's power: 0 dB.
  for (unsigned seed = 1; seed <= 5; ++seed)
    ExpectSiren(Findings(8000, Synthesise(8000, {{675, 1240}, 5.0, 0.1}, 0.1, seed)), 0, 5.0, "seed " + std::to_string(seed));
}

TEST(SirenDetector, APairNotInTheTableIsNoSirenUntilTheTableNamesIt) {
  const std::vector<float> samples = Synthesise(8000, {{1010, 2280}});
  EXPECT_TRUE(Findings(8000, samples).empty());
  const pc::SirenTable table = {{1010, 2280, "Sonderalarm"}};
  ExpectSiren(Findings(8000, samples, table), 0, 5.0, "1010+2280 named");
}

// ---- Never a false siren ----------------------------------------------------------------

void ExpectNoSiren(uint32_t rate, const std::vector<float>& samples, const std::string& what) {
  const std::vector<SirenFinding> findings = Findings(rate, samples);
  EXPECT_TRUE(findings.empty()) << what << ": " << findings.size() << " findings, the first "
                                << (findings.empty() ? "" : pc::BuiltInSirenTable()[findings[0].pattern].name);
}

TEST(SirenDetector, ASingleToneOfTheSetIsNoSiren) {
  for (int hz : {675, 825, 1010, 1240, 1860, 2280}) ExpectNoSiren(8000, Synthesise(8000, {{double(hz)}}), std::to_string(hz));
}

TEST(SirenDetector, PairsOutsideTheSetAreNoSiren) {
  const double pairs[][2] = {{697, 1209}, {770, 1336}, {852, 1477}, {941, 1633}, {697, 1336}, {852, 1209}};
  for (const auto& p : pairs)
    ExpectNoSiren(8000, Synthesise(8000, {{p[0], p[1]}}), std::to_string(p[0]) + "+" + std::to_string(p[1]));
}

TEST(SirenDetector, ADoubleTone20HzOffIsNoSiren) {
  const double pairs[][2] = {{695, 1240}, {655, 1240}, {675, 1260}, {675, 1220}, {805, 1860}, {825, 1880}, {695, 1260}};
  for (const auto& p : pairs)
    ExpectNoSiren(8000, Synthesise(8000, {{p[0], p[1]}}), std::to_string(p[0]) + "+" + std::to_string(p[1]));
}

TEST(SirenDetector, ADoubleToneShorterThanTheAnswerIsNoSiren) {
  for (double seconds : {0.5, 1.0, 1.5, 1.8}) ExpectNoSiren(8000, Synthesise(8000, {{675, 1240}, seconds}), std::to_string(seconds));
}

TEST(SirenDetector, ThreeTonesOfTheSetAtOnceAreNoSiren) {
  ExpectNoSiren(8000, Synthesise(8000, {{675, 825, 1240}}), "675+825+1240");
  ExpectNoSiren(8000, Synthesise(8000, {{675, 1240, 1860}}), "675+1240+1860");
}

TEST(SirenDetector, NoiseAloneIsNoSiren) {
  ExpectNoSiren(8000, Synthesise(8000, {{}, 600}, 0.1, 3), "ten minutes of noise");
}

// A fixture that sox or espeak-ng writes, read back.
std::vector<float> Fixture(const std::string& command, const std::string& file, int& rate) {
  EXPECT_EQ(Shell(command), 0) << command;
  const Sound sound = ReadSound(file);
  rate = sound.rate;
  return sound.samples;
}

TEST(SirenDetector, MusicLikeChordsAreNoSiren) {
  ScratchDirectory scratch("veska-siren-chords");
  // Notes with overtones, held as long as a siren: a power fifth G#5 + D#6 (830.6 and
  // 1244.5 Hz, each within the tolerance of 825 and 1240 Hz), triads, plucked strings.
  // (Two pure sines within the tolerances are a double tone, whatever plays them.)
  const char* chords[] = {
      "synth 5 square 830.6 square 1244.5",
      "synth 5 sawtooth 830.6 sawtooth 1244.5",
      "synth 5 sawtooth 440 sawtooth 554.4 sawtooth 659.3",
      "synth 5 square 659.3 square 830.6 square 987.8",
      "synth 5 pluck 830.6 pluck 1244.5",
      "synth 5 sawtooth 830.6 sawtooth 1046.5 sawtooth 1244.5",
  };
  for (const char* chord : chords) {
    int rate = 0;
    const std::vector<float> samples = Fixture(
        Sox() + " -V1 -R -n -r 22050 -c 2 -b 16 chord2.wav " + chord + " && " + Sox() +
            " -V1 -R chord2.wav -c 1 chord.wav remix - vol 0.5",
        "chord.wav", rate);
    ASSERT_EQ(rate, 22050);
    ExpectNoSiren(22050, samples, chord);
  }
}

TEST(SirenDetector, SpeechIsNoSiren) {
  ScratchDirectory scratch("veska-siren-speech");
  const char* voices[] = {"en", "de", "en+f3", "de+m3"};
  for (const char* voice : voices) {
    int rate = 0;
    const std::vector<float> samples = Fixture(
        EspeakNg() + " -v " + voice + " -s 140 -w speech.wav " +
            ShellQuoted("Achtung, Achtung. Alarm for the fire brigade, full alarm, please come to the station. "
                        "Einsatz für die Feuerwehr: Brand in der Hauptstraße. Ich wiederhole: Brand in der Hauptstraße.") +
            " && " + Sox() + " -V1 -R speech.wav held.wav norm -6",
        "held.wav", rate);
    ASSERT_GT(samples.size(), static_cast<size_t>(rate * 5)) << voice;
    ExpectNoSiren(static_cast<uint32_t>(rate), samples, voice);
  }
}

}  // namespace
