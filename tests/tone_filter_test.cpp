// The tone-filter front end alone: samples in, DSR edge clocks out.
#include "pc/modem/tone_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "codec/tone_classifier.h"
#include "codec/tone_tables.h"
#include "tests/support/front_end_edges.h"
#include "tests/support/timer_clock.h"

namespace {

constexpr double ClocksPerSecond = testing_support::TimerClockHz;
constexpr double Pi = 3.14159265358979323846;
constexpr uint32_t TestRates[] = {8000, 11025, 22050, 44100, 48000, 96000};
constexpr double ToneAmplitude = 0.1;  // -20 dBFS
constexpr uint8_t RowSeven = 7, RowL = 16;
constexpr double ToneSeconds = 0.07;  // ZVEI-1's: a tone much longer is none of the set's

double RowHz(int row) { return ClocksPerSecond / TonePeriodClocks[row]; }

struct Piece {
  double hz;  // 0: silence
  double seconds;
  double amplitude = ToneAmplitude;
};

// Pieces of tone and silence, one after the other, with optional white noise over all.
std::vector<float> Audio(uint32_t rate, const std::vector<Piece>& pieces, double noiseRms = 0, unsigned seed = 1) {
  std::vector<float> out;
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, noiseRms > 0 ? noiseRms : 1.0);
  for (const Piece& p : pieces) {
    size_t n = static_cast<size_t>(p.seconds * rate);
    for (size_t i = 0; i < n; ++i) {
      double v = p.hz > 0 ? p.amplitude * std::sin(2 * Pi * p.hz * static_cast<double>(i) / rate) : 0;
      if (noiseRms > 0) v += noise(random);
      out.push_back(static_cast<float>(v));
    }
  }
  return out;
}

std::vector<uint64_t> Edges(uint32_t rate, const std::vector<float>& samples, size_t chunk = 0,
                            pc::ToneFilter::BankVectors vectors = pc::ToneFilter::BankVectors::Widest) {
  pc::ToneFilter filter(rate, vectors);
  return testing_support::AllEdges(filter, samples, chunk);
}

// Full cycles as the serial interrupt handler measures them: every second edge.
std::vector<uint64_t> Periods(const std::vector<uint64_t>& edges) {
  std::vector<uint64_t> periods;
  for (size_t i = 2; i < edges.size(); i += 2) periods.push_back(edges[i] - edges[i - 2]);
  return periods;
}

std::string Name(uint32_t rate, int row) {
  return std::to_string(rate) + " Hz audio, row " + std::to_string(row) + " '" + static_cast<char>(ToneChars[row]) + "'";
}

TEST(ToneFilter, EveryRowsToneGivesCyclesOfThatRowAtEveryRate) {
  for (uint32_t rate : TestRates) {
    for (int row = 1; row <= ToneRowCount; ++row) {
      std::vector<uint64_t> edges = Edges(rate, Audio(rate, {{0, 0.05}, {RowHz(row), ToneSeconds}, {0, 0.1}}));
      std::vector<uint64_t> periods = Periods(edges);
      // Open for most of the tone: the gate needs some 10 to 25 ms to open and closes soon after.
      ASSERT_GE(periods.size(), static_cast<size_t>(RowHz(row) * (ToneSeconds - 0.025))) << Name(rate, row);
      size_t matching = 0;
      // 'L' (641 clocks) borders on '7''s window, which takes 642 to 651: a cycle rounded
      // up by a clock is '7', as the tone table has it.
      for (uint64_t p : periods) {
        const uint8_t got = ClassifyPeriod(static_cast<uint16_t>(p));
        matching += got == row || (row == RowL && got == RowSeven);
      }
      EXPECT_GE(matching, periods.size() - 1) << Name(rate, row);
    }
  }
}

TEST(ToneFilter, AnyChunkingGivesTheSameEdges) {
  for (uint32_t rate : {8000u, 22050u, 48000u}) {
    // Silence (skipped in whole blocks), tones, a tone in noise, silence again.
    std::vector<float> audio =
        Audio(rate, {{0, 0.3}, {RowHz(3), 0.07}, {RowHz(8), 0.07}, {0, 0.2}, {RowHz(12), 0.07}, {0, 0.5}});
    // A tone too long to be one of the set's, then a long tone, heard after its first 200 ms.
    std::vector<float> noisy = Audio(rate, {{RowHz(5), 0.12}, {0, 0.1}, {RowHz(6), 0.4}, {0, 0.1}}, 0.02, 7);
    audio.insert(audio.end(), noisy.begin(), noisy.end());
    // A squelched pause with dither below -80 dBFS, passed without computing, then a tone.
    std::vector<float> quiet = Audio(rate, {{0, 0.5}, {RowHz(9), 0.07, 0.05}}, 2e-5, 8);
    audio.insert(audio.end(), quiet.begin(), quiet.end());
    audio.resize(audio.size() + rate, 0.0f);
    std::vector<uint64_t> whole = Edges(rate, audio);
    ASSERT_GT(whole.size(), 500u) << rate;
    for (size_t chunk : {1, 3, 16, 17, 255, 256, 4096, 5000})
      EXPECT_EQ(Edges(rate, audio, chunk), whole) << rate << " Hz, chunks of " << chunk;
  }
}

TEST(ToneFilter, FourLaneVectorsGiveTheSameEdgesAsTheWidest) {
  for (uint32_t rate : {8000u, 22050u, 48000u}) {
    std::vector<float> audio =
        Audio(rate, {{RowHz(2), 0.07}, {RowHz(11), 0.07}, {RowHz(19), 0.07}, {0, 0.1}, {RowHz(6), 0.1}}, 0.03, 11);
    std::vector<uint64_t> widest = Edges(rate, audio);
    ASSERT_GT(widest.size(), 200u) << rate;
    EXPECT_EQ(Edges(rate, audio, 0, pc::ToneFilter::BankVectors::FourLanes), widest) << rate;
  }
}

TEST(ToneFilter, EdgesAscendAndComeOutWithinTheLatency) {
  for (uint32_t rate : {8000u, 22050u, 96000u}) {
    std::vector<float> audio = Audio(rate, {{RowHz(1), 0.07}, {RowHz(12), 0.07}, {0, 0.05}, {RowHz(13), 0.08}}, 0.01);
    pc::ToneFilter filter(rate);
    const double latency = filter.EdgeLatencySamples();
    uint64_t previous = 0, clock;
    size_t count = 0;
    for (size_t i = 0; i < audio.size(); ++i) {
      filter.Push(&audio[i], 1);
      while (filter.PopEdge(clock)) {
        EXPECT_GE(clock, previous);
        // Known once the sample `latency` after it is in (a clock of rounding allowed).
        EXPECT_LE(static_cast<double>(i), clock * rate / ClocksPerSecond + latency + rate / ClocksPerSecond);
        previous = clock;
        ++count;
      }
    }
    EXPECT_GT(count, 200u) << rate;
  }
}

TEST(ToneFilter, NoiseAloneMakesNoEdges) {
  for (uint32_t rate : {8000u, 22050u, 48000u}) {
    for (double rms : {2e-5, 0.001, 0.05, 0.3}) {
      EXPECT_EQ(Edges(rate, Audio(rate, {{0, 10}}, rms, 3)).size(), 0u) << rate << " Hz, noise " << rms;
    }
  }
}

TEST(ToneFilter, DsrHoldsOnceTheToneHasEnded) {
  for (uint32_t rate : {8000u, 22050u}) {
    for (int row : {1, 8, 12, 13}) {
      std::vector<uint64_t> edges = Edges(rate, Audio(rate, {{RowHz(row), ToneSeconds}, {0, 0.5}}, 0.003, 5));
      ASSERT_FALSE(edges.empty()) << Name(rate, row);
      // The resonator rings down; the peak hold closes the gate within some 10 ms.
      EXPECT_LT(edges.back(), static_cast<uint64_t>((ToneSeconds + 0.015) * ClocksPerSecond)) << Name(rate, row);
      // and the gate opened only once the tone clearly led: after four blocks at least.
      EXPECT_GT(edges.front(), static_cast<uint64_t>(4 * 16.0 / 8000 * ClocksPerSecond / 2)) << Name(rate, row);
      EXPECT_LT(edges.front(), static_cast<uint64_t>(0.030 * ClocksPerSecond)) << Name(rate, row);
    }
  }
}

TEST(ToneFilter, ATonesLevelOpensTheGateFromMinus70dBFS) {
  struct Case {
    double dbfs;
    bool opens;
  };
  for (Case c : {Case{-80, false}, Case{-72, false}, Case{-67, true}, Case{-40, true}, Case{-1, true}}) {
    double amplitude = std::pow(10.0, c.dbfs / 20);
    std::vector<uint64_t> edges = Edges(22050, Audio(22050, {{RowHz(4), ToneSeconds, amplitude}, {0, 0.1}}));
    EXPECT_EQ(!edges.empty(), c.opens) << c.dbfs << " dBFS";
  }
}

TEST(ToneFilter, TheGateFollowsTheLeadingToneAndHoldsOnAMixture) {
  struct Case {
    std::vector<std::pair<int, double>> tones;  // row and amplitude
    uint8_t selected;
  };
  const Case cases[] = {
      {{{5, 0.1}}, 5},
      {{{5, 0.1}, {10, 0.03}}, 5},    // 10 dB over a rival: leads
      {{{5, 0.1}, {10, 0.07}}, 0},    // 3 dB: no tone leads
      {{{RowL, 0.1}}, RowL},          // 'L' alone beats '7' in its own resonator
      {{{RowL, 0.1}, {RowSeven, 0.07}}, RowSeven},  // 'L' only 3 dB over '7': taken as '7'
      {{{9, 0.1}, {17, 0.07}}, 9},    // a close neighbour is no rival
  };
  for (const Case& c : cases) {
    std::vector<float> audio(22050 / 5, 0.0f);
    for (auto [row, amplitude] : c.tones) {
      std::vector<float> tone = Audio(22050, {{RowHz(row), 0.2, amplitude}});
      for (size_t i = 0; i < audio.size(); ++i) audio[i] += tone[i];
    }
    pc::ToneFilter filter(22050);
    filter.Push(audio.data(), audio.size());
    EXPECT_EQ(filter.SelectedRow(), c.selected) << "tones led by row " << c.tones[0].first;
  }
}

// A sender 1.5 % off: every digit and the repeat tone opens its own row and no other (but
// a '7' 1.5 % high, which is an 'L' to within 4 Hz), and its cycles reach the program as
// its own row's; of a '9' 1.5 % low, half way to 'J' (a 'J' 1.5 % high), the cycles as
// near 'J' as '9' are held, and none is read as 'J'.
TEST(ToneFilter, ATone1Point5PercentOffIsReadAsItsOwnRowOrNotAtAll) {
  constexpr uint8_t RowNine = 9, RowRepeat = 11;
  for (double percent : {-1.5, 1.5}) {
    for (int row = 1; row <= RowRepeat; ++row) {
      if (row == RowSeven && percent > 0) continue;
      const double hz = RowHz(row) * (1 + percent / 100);
      std::vector<float> audio = Audio(22050, {{0, 0.05}, {hz, 0.07}, {0, 0.1}});
      pc::ToneFilter filter(22050);
      std::set<int> opened;
      for (size_t i = 0; i < audio.size(); i += pc::ToneFilter::BlockSamples) {
        filter.Push(&audio[i], std::min<size_t>(pc::ToneFilter::BlockSamples, audio.size() - i));
        if (filter.SelectedRow() != NoTone) opened.insert(filter.SelectedRow());
      }
      filter.Finish();
      std::vector<uint64_t> edges;
      for (uint64_t clock; filter.PopEdge(clock);) edges.push_back(clock);
      std::set<int> read;
      for (uint64_t p : Periods(edges)) read.insert(ClassifyPeriod(static_cast<uint16_t>(p)));
      read.erase(NoTone);
      const std::string name = Name(22050, row) + (percent > 0 ? " +1.5 %" : " -1.5 %");
      EXPECT_EQ(opened, std::set<int>{row}) << name;
      if (row == RowNine && percent < 0) {
        read.erase(row);
        EXPECT_TRUE(read.empty()) << name;
      } else {
        EXPECT_EQ(read, std::set<int>{row}) << name;
      }
    }
  }
}

// Of two rows 40 to 90 Hz apart (no rivals), the gate opens only on one that beats the
// other by 3 dB in its own resonator: '9' at 1 % low still opens '9'.
// '7' and 'L' lie where the program's windows overlap: cycles jittered by noise would fall
// now in one, now in the other, and the vote would name several characters of one tone.
TEST(ToneFilter, AToneOnAClosePairIsReadAsOneRowInNoise) {
  constexpr double SenderHz = 115200.0 / (2 * 31);  // the 8250's divisor for both '7' and 'L'
  struct Case {
    std::string name;
    double hz;
    std::set<int> rows;  // the row it must be read as; empty: either, but one
  };
  const Case cases[] = {
      {"'7'", RowHz(RowSeven), {RowSeven}},
      {"'L' at the program's period", RowHz(RowL), {RowL}},
      {"'L' as sent, 1860 Hz", ToneFrequencyHz[RowL], {RowL}},
      {"'7' or 'L' from the station's own sender", SenderHz, {RowSeven}},
      {"'7' 1.5 % high", RowHz(RowSeven) * 1.015, {}},
  };
  const double noiseRms = ToneAmplitude / std::sqrt(2.0) / std::sqrt(10.0);  // 10 dB
  for (const Case& c : cases) {
    for (uint32_t rate : {22050u, 48000u}) {
      for (unsigned seed = 1; seed <= 6; ++seed) {
        std::set<int> read;
        for (uint64_t p : Periods(Edges(rate, Audio(rate, {{0, 0.2}, {c.hz, ToneSeconds}, {0, 0.3}}, noiseRms, seed))))
          read.insert(ClassifyPeriod(static_cast<uint16_t>(std::min<uint64_t>(p, UINT16_MAX))));
        read.erase(NoTone);
        const std::string name = c.name + ", " + std::to_string(rate) + " Hz, seed " + std::to_string(seed);
        if (c.rows.empty()) {
          EXPECT_EQ(read.size(), 1u) << name;
        } else {
          EXPECT_EQ(read, c.rows) << name;
        }
      }
    }
  }
}

TEST(ToneFilter, NeighboursWithinNinetyHzMustBeBeatenToOpen) {
  constexpr uint8_t RowNine = 9, RowJ = 17;
  pc::ToneFilter filter(22050);
  EXPECT_TRUE(filter.Gate().Neighbour(RowNine - 1, RowJ - 1));
  EXPECT_TRUE(filter.Gate().Neighbour(RowJ - 1, RowNine - 1));
  EXPECT_FALSE(filter.Gate().Neighbour(RowL - 1, RowSeven - 1));  // closer: the margin rule decides
  const std::vector<float> audio = Audio(22050, {{RowHz(RowNine) * 0.99, 0.2}});
  filter.Push(audio.data(), audio.size());
  EXPECT_EQ(filter.SelectedRow(), RowNine);
}

// One resonator on each row of the station's tone set, where the classifier listens; then
// the side ones, 1 % beside the rows from 1000 Hz up, where they stay 40 Hz clear of any
// other row and of an earlier row's side ones: all but '7''s upper one and 'L''s lower
// one, which would lie on each other, and 'J''s upper and 'P''s lower, next to '9''s.
TEST(ToneFilter, TheResonatorsAreTheToneSetsRowsAndTheirSides) {
  for (uint32_t rate : TestRates) {
    pc::ToneFilter filter(rate);
    const pc::RowLanes& lanes = filter.Lanes();
    ASSERT_EQ(lanes.Rows(), StationTones.rows) << rate;
    std::set<int> sides;
    for (int r = 0; r < lanes.Rows(); ++r) {
      const double hz = ClocksPerSecond / StationTones.periodClocks[r + 1];
      EXPECT_EQ(pc::ToneFilter::RowOf(r), r + 1);
      EXPECT_DOUBLE_EQ(filter.Bank().Hz(r), hz) << rate << " row " << r + 1;
      const char c = static_cast<char>(StationTones.chars[r + 1]);
      const bool sided = hz > 1000;
      EXPECT_EQ(lanes.Below(r) != pc::RowLanes::NoLane, sided && c != 'L' && c != 'P') << c;
      EXPECT_EQ(lanes.Above(r) != pc::RowLanes::NoLane, sided && c != '7' && c != 'J') << c;
      if (lanes.Below(r) != pc::RowLanes::NoLane) {
        EXPECT_DOUBLE_EQ(filter.Bank().Hz(lanes.Below(r)), hz * 0.99) << c;
        sides.insert(lanes.Below(r));
      }
      if (lanes.Above(r) != pc::RowLanes::NoLane) {
        EXPECT_DOUBLE_EQ(filter.Bank().Hz(lanes.Above(r)), hz * 1.01) << c;
        sides.insert(lanes.Above(r));
      }
    }
    EXPECT_EQ(static_cast<int>(sides.size()), filter.Bank().Count() - lanes.Rows()) << rate;
    EXPECT_EQ(*sides.begin(), lanes.Rows()) << rate;
  }
}

// A tone on its row is carried by the row's own resonator; one 1.2 % off by the side one
// nearer it, once that one beats the row's own by the takeover margin; DSR's cycles are
// then the tone's own with the side's offset taken out, 0.2 % off the row.
TEST(ToneFilter, ASideResonatorStandsForItsRowOnlyForATonePastIt) {
  constexpr uint8_t RowOne = 1, RowEight = 8, RowZero = 10;
  for (uint8_t row : {RowOne, RowEight, RowZero}) {
    for (double percent : {0.0, -1.2, 1.2}) {
      const double hz = RowHz(row) * (1 + percent / 100);
      const std::vector<float> audio = Audio(22050, {{0, 0.02}, {hz, 0.065}});
      pc::ToneFilter filter(22050);
      filter.Push(audio.data(), audio.size());
      const std::string name = Name(22050, row) + " " + std::to_string(percent) + " %";
      ASSERT_EQ(filter.SelectedRow(), row) << name;
      const int lane = filter.Lanes().Levels().lane[row - 1];
      filter.Finish();
      std::vector<uint64_t> edges;
      for (uint64_t clock; filter.PopEdge(clock);) edges.push_back(clock);
      const int expected = percent == 0 ? row - 1 : percent < 0 ? filter.Lanes().Below(row - 1) : filter.Lanes().Above(row - 1);
      EXPECT_EQ(lane, expected) << name;
      // The cycles from 40 to 60 ms of the tone's: past the takeover, before the end.
      const uint64_t from = static_cast<uint64_t>(0.06 * ClocksPerSecond), to = static_cast<uint64_t>(0.08 * ClocksPerSecond);
      std::vector<uint64_t> middle;
      for (uint64_t clock : edges)
        if (clock >= from && clock <= to) middle.push_back(clock);
      ASSERT_GE(middle.size(), 30u) << name;
      const size_t cycles = (middle.size() - 1) / 2;
      const double mean = static_cast<double>(middle[2 * cycles] - middle[0]) / static_cast<double>(cycles);
      const double sideScale = filter.Bank().Hz(lane) / filter.Bank().Hz(row - 1);
      EXPECT_NEAR(mean, ClocksPerSecond / hz * sideScale, 1.0) << name;
    }
  }
}

// The neighbour rules follow from the frequencies, and give the close pairs the filter
// has always had: these are no rivals, and only 'L' must beat '7' by a margin.
TEST(ToneFilter, NeighbourRulesFromTheFrequenciesGiveTheKnownPairs) {
  const std::set<std::string> noRivals = {"7L", "9J", "9P", "6U", "7U", "1W", "CH", "HW"};
  pc::ToneFilter filter(22050);
  const pc::ToneGate& gate = filter.Gate();
  std::set<std::string> found;
  for (int r = 0; r < StationTones.rows; ++r) {
    for (int other = 0; other < StationTones.rows; ++other) {
      EXPECT_EQ(gate.Rival(r, other), gate.Rival(other, r));
      if (other == r || gate.Rival(r, other)) continue;
      std::string pair{static_cast<char>(StationTones.chars[r + 1]), static_cast<char>(StationTones.chars[other + 1])};
      std::sort(pair.begin(), pair.end());
      found.insert(pair);
    }
    const int target = gate.YieldTarget(r);
    if (StationTones.chars[r + 1] == 'L') {
      ASSERT_NE(target, pc::ToneGate::None);
      EXPECT_EQ(StationTones.chars[target + 1], '7');
    } else {
      EXPECT_EQ(target, pc::ToneGate::None) << StationTones.chars[r + 1];
    }
  }
  EXPECT_EQ(found, noRivals);
}

// Another tone set is just another value: a filter tuned to three rows follows its tones.
TEST(ToneFilter, ATunedSetOfOtherRowsSelectsItsOwnRows) {
  static constexpr uint8_t chars[] = {'*', 'X', 'Y', 'Z'};
  static constexpr uint16_t hz[] = {0, 1060, 1530, 2800};
  static constexpr uint16_t clocks[] = {0, 1126, 780, 426};
  static constexpr ToneSet threeTones{3, chars, hz, clocks, 3, 1, 2, {70, 1000, 3500, 1000}, {'X', 'Y'}, {'Y', 'Z'}};
  static_assert(pc::ToneFilterTunesTo(threeTones));
  for (int row = 1; row <= 3; ++row) {
    const std::vector<float> audio = Audio(22050, {{ClocksPerSecond / clocks[row], 0.2}});
    pc::ToneFilter filter(22050, pc::ToneFilter::BankVectors::Widest, threeTones);
    filter.Push(audio.data(), audio.size());
    EXPECT_EQ(filter.Lanes().Rows(), 3);
    EXPECT_EQ(filter.SelectedRow(), row);
  }
}

}  // namespace


// A tone that wanders across its row's side resonators, in noise, moves DSR between the
// side's wave and the crossings many times: its edges still ascend at every rate.
TEST(ToneFilter, EdgesAscendAsDsrMovesBetweenASideResonatorAndTheRowsOwn) {
  constexpr uint8_t RowZero = 10;
  for (uint32_t rate : TestRates) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::vector<float> audio;
    double phase = 0;
    for (int i = 0; i < static_cast<int>(rate); ++i) {
      const double t = static_cast<double>(i) / rate;
      const double hz = RowHz(RowZero) * (1 + 0.015 * std::sin(2 * Pi * 9 * t));
      phase += 2 * Pi * hz / rate;
      audio.push_back(static_cast<float>(ToneAmplitude * std::sin(phase) + noise(random)));
    }
    const std::vector<uint64_t> edges = Edges(rate, audio);
    ASSERT_FALSE(edges.empty()) << rate;
    EXPECT_TRUE(std::is_sorted(edges.begin(), edges.end())) << rate;
  }
}
