// The tone filter's rule on a tone's length, alone: the gate's rows block by block in,
// the edges that pass out.
#include "pc/modem/tone_lengths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/sequence_assembler.h"
#include "codec/tone_tables.h"
#include "platform/pit.h"

namespace {

constexpr double BankRate = 11025;
constexpr int BlockSamples = 16;
constexpr double ToneMs = 70;
constexpr uint8_t RowThree = 3, RowEight = 8, RowSeven = 7, RowL = 16;
const double RowsHz[] = {1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200, 2400,
                         2600, 2800, 800, 885, 1750, 1861, 2135, 2280, 970};

// A row's share of the band: clean (from CleanShareRatio), or in noise.
constexpr double Clean = 0.9, Noisy = 0.5;

// A stretch of blocks: the gate open on a row (NoTone: closed) for so many ms, the row's
// share of the band, DSR following it or held, so many edges a block.
struct Stretch {
  uint8_t row;
  double ms;
  double share = Noisy;
  bool held = false;
  int edges = 1;
};

// Each block open on a row makes one edge, clocked at the block's first sample; the
// clocks of the edges that come out, with that of each block that made one.
struct Outcome {
  std::vector<uint64_t> made, passed;
};

// `clocksPerSample`: the edges' clocks per bank sample (the test's own unit by default).
// `periodClocks`: by row, the program's period, or none.
Outcome Gated(const std::vector<Stretch>& stretches, double clocksPerSample = 1, const uint16_t* periodClocks = nullptr) {
  pc::ToneLengths lengths(ToneMs, BankRate, RowsHz, static_cast<int>(std::size(RowsHz)), periodClocks);
  Outcome out;
  uint64_t sample = 0;
  for (const Stretch& s : stretches) {
    const uint64_t end = sample + static_cast<uint64_t>(s.ms * BankRate / 1000);
    for (; sample < end; sample += BlockSamples) {
      const int edges = s.row != NoTone && !s.held ? s.edges : 0;
      std::vector<uint64_t> made;
      for (int k = 0; k < edges; ++k)
        made.push_back(static_cast<uint64_t>((static_cast<double>(sample) + k * BlockSamples / static_cast<double>(edges)) * clocksPerSample));
      out.made.insert(out.made.end(), made.begin(), made.end());
      size_t next = 0;
      lengths.Block(
          s.row, sample, sample + BlockSamples,
          [&](uint64_t& clock) {
            if (next == made.size()) return false;
            clock = made[next++];
            return true;
          },
          s.share);
    }
  }
  lengths.Finish();
  for (uint64_t clock; lengths.PopEdge(clock);) out.passed.push_back(clock);
  return out;
}

std::vector<uint64_t> Between(const std::vector<uint64_t>& clocks, double fromMs, double toMs) {
  std::vector<uint64_t> in;
  for (uint64_t c : clocks)
    if (c >= fromMs * BankRate / 1000 && c < toMs * BankRate / 1000) in.push_back(c);
  return in;
}

TEST(ToneLengths, TonesOfTheSetsLengthPassTooLongOnesAndBurstsOfShortOnesAreDropped) {
  struct Case {
    std::string name;
    std::vector<Stretch> stretches;
    double passFromMs, passToMs;  // the edges that pass are all those made in this span
  };
  const Case cases[] = {
      {"a 70 ms tone", {{RowThree, 70}, {NoTone, 100}}, 0, 1e9},
      {"two tones back to back", {{RowThree, 70}, {RowEight, 70}, {NoTone, 100}}, 0, 1e9},
      {"a CCIR tone of 100 ms", {{RowThree, 100}, {NoTone, 100}}, 0, 0},
      {"a 70 ms tone and a 100 ms one", {{RowThree, 70}, {RowEight, 100}, {NoTone, 100}}, 0, 70},
      {"a tone with a 10 ms drop-out is one tone", {{RowThree, 45}, {NoTone, 10}, {RowThree, 45}, {NoTone, 100}}, 0, 0},
      // Noise on a tone's row just after it: the gate open 80 ms of its 90.
      {"a tone, a drop-out and noise on its row",
       {{RowThree, 60}, {NoTone, 10}, {RowThree, 15}, {NoTone, 100}}, 0, 1e9},
      // Longer together than a tone: the tone ended at the drop-out, and the piece after it
      // is a short tone of its own (after a call's five, dropped).
      {"a whole tone, a drop-out and a piece on its row",
       {{RowThree, 70}, {NoTone, 10}, {RowThree, 25}, {NoTone, 100}}, 0, 1e9},
      {"a call's fifth tone, a drop-out and a piece on its row",
       {{RowThree, 60}, {RowEight, 60}, {RowThree, 60}, {RowEight, 60}, {RowThree, 70}, {NoTone, 8}, {RowThree, 25},
        {NoTone, 100}},
       0, 315},
      {"a 30 ms close parts two tones", {{RowThree, 45}, {NoTone, 30}, {RowThree, 45}, {NoTone, 100}}, 0, 1e9},
      {"'L' and '7' within one tone are one tone", {{RowL, 40}, {RowSeven, 20}, {RowL, 40}, {NoTone, 100}}, 0, 0},
      // EIA's 33 ms tones: a burst with no tone of half the set's length.
      {"a burst of short tones", {{RowThree, 33}, {RowEight, 33}, {RowThree, 33}, {RowEight, 33}, {NoTone, 100}}, 0, 0},
      {"short tones before a whole one", {{RowThree, 25}, {NoTone, 20}, {RowEight, 30}, {RowThree, 40}, {NoTone, 100}},
       0, 1e9},
      // ... but not before one that sounds clean: speech or noise just before a call. (The
      // whole blocks of the stretches before it end at 76 ms.)
      {"short tones before a clean whole one",
       {{RowThree, 25}, {NoTone, 20}, {RowEight, 30}, {RowThree, 40, Clean}, {NoTone, 100}}, 76, 1e9},
      {"a short tone after the burst's gap", {{RowThree, 70}, {NoTone, 150}, {RowEight, 30}, {NoTone, 100}}, 0, 70},
      // A burst that showed no call's first two long tones of two rows, just before a call:
      // speech, which the program would take for the call's first characters. Not when it
      // ends long enough before.
      {"a burst of one row just before a call",
       {{RowThree, 70}, {NoTone, 80}, {RowEight, 70}, {RowThree, 70}, {NoTone, 100}}, 150, 1e9},
      {"a burst of one row in pieces just before a call",
       {{RowThree, 20}, {NoTone, 30}, {RowThree, 40}, {NoTone, 80}, {RowEight, 70}, {RowThree, 70}, {NoTone, 100}}, 170, 1e9},
      {"a long tone and a short one just before a call",
       {{RowThree, 70}, {RowEight, 20}, {NoTone, 80}, {RowEight, 70}, {RowThree, 70}, {NoTone, 100}}, 170, 1e9},
      // Within the burst, a pause before a tone that sounds clean: what came before it is
      // speech. Not before a tone in noise, where a call's tones may part.
      {"a tone, a pause and a clean call",
       {{RowSeven, 50}, {NoTone, 40}, {RowEight, 70, Clean}, {RowThree, 70, Clean}, {NoTone, 100}}, 90, 1e9},
      {"a tone, a pause and a call in noise",
       {{RowSeven, 50}, {NoTone, 40}, {RowEight, 70}, {RowThree, 70}, {NoTone, 100}}, 0, 1e9},
      // A long tone that holds far less of the band than the clean tone after it: speech
      // just before the call. Not in noise, where the call's tones hold little of it too.
      // (The whole blocks of the first stretch end at 50.8 ms.)
      {"a weak tone just before a clean call",
       {{RowSeven, 50, 0.2}, {RowEight, 70, Clean}, {RowThree, 70, Clean}, {NoTone, 100}},
       50.5, 1e9},
      {"a weak tone just before a call in noise",
       {{RowSeven, 50, 0.05}, {RowEight, 70, 0.3}, {RowThree, 70, 0.3}, {NoTone, 100}},
       0, 1e9},
      {"a burst of one row a while before a call",
       {{RowThree, 70}, {NoTone, 150}, {RowEight, 70}, {RowThree, 70}, {NoTone, 100}}, 0, 1e9},
      {"a burst of two long tones of two rows just before a call",
       {{RowEight, 70}, {RowThree, 70}, {NoTone, 80}, {RowEight, 70}, {RowThree, 70}, {NoTone, 100}}, 0, 1e9},
      // Speech just after a call: a short tone after five whole ones is no sixth of a
      // call; after four it may be the fifth, seen in part.
      {"a short tone after a call's five",
       {{RowThree, 60}, {RowEight, 60}, {RowThree, 60}, {RowEight, 60}, {RowThree, 60}, {NoTone, 20}, {RowSeven, 30},
        {NoTone, 100}},
       0, 315},
      {"a long tone after a pause after a call's five",
       {{RowThree, 60}, {RowEight, 60}, {RowThree, 60}, {RowEight, 60}, {RowThree, 60}, {NoTone, 40}, {RowSeven, 60},
        {NoTone, 100}},
       0, 315},
      {"a long tone right after a call's five",
       {{RowThree, 60}, {RowEight, 60}, {RowThree, 60}, {RowEight, 60}, {RowThree, 60}, {RowSeven, 60}, {NoTone, 100}},
       0, 1e9},
      // ... unless it holds far less of the band than the call's tones: speech, whose
      // harmonics share the band. (The five's whole blocks end at 304.8 ms.)
      {"a weak long tone right after a call's five",
       {{RowThree, 60, Clean}, {RowEight, 60, 0.8}, {RowThree, 60, Clean},
        {RowEight, 60, Clean}, {RowThree, 60, Clean}, {RowEight, 60, 0.25},
        {NoTone, 100}},
       0, 304.5},
      {"a long tone right after a call's five, as strong as its weakest",
       {{RowThree, 60, Clean}, {RowEight, 60, 0.4}, {RowThree, 60, Clean},
        {RowEight, 60, Clean}, {RowThree, 60, Clean}, {RowEight, 60, 0.25},
        {NoTone, 100}},
       0, 1e9},
      {"a short tone after four whole ones",
       {{RowThree, 60}, {RowEight, 60}, {RowThree, 60}, {RowEight, 60}, {NoTone, 20}, {RowSeven, 30}, {NoTone, 100}},
       0, 1e9},
      // A long tone, such as a 1 s 'U', passes after the hold.
      {"a long tone", {{RowThree, 600}, {NoTone, 100}}, pc::ToneLengths::HeldMs - 1000.0 * BlockSamples / BankRate, 1e9},
  };
  for (const Case& c : cases) {
    const Outcome out = Gated(c.stretches);
    ASSERT_FALSE(out.made.empty()) << c.name;
    EXPECT_EQ(out.passed, Between(out.made, c.passFromMs, c.passToMs)) << c.name;
  }
}

// The program's vote forgets its tones only ToneHoldStart ticks after the last cycle it
// took: the first tone of a call that follows a call sooner passes on only from then, or
// from MostTrimmedRatio into the tone, so the call before's last character is not this
// one's first. Not after a burst that held no call, nor after a gap long enough.
TEST(ToneLengths, ACallSoonAfterACallPassesOnOnceTheVotesTonesAreForgotten) {
  constexpr double ClocksPerSample = Pit::ClockHz / BankRate;
  constexpr double ClocksPerMs = Pit::ClockHz / 1000.0;
  const double forgetsMs = (ToneHoldStart * Pit::ClocksPerTick) / ClocksPerMs + pc::ToneLengths::VoteMarginMs;
  const double mostTrimmedMs = ToneMs * pc::ToneLengths::MostTrimmedRatio;
  struct Case {
    int tonesBefore;
    double gapMs;
    bool trimmed;
  };
  for (Case c : {Case{5, 100, true}, Case{5, 150, true}, Case{2, 100, false}, Case{5, 250, false}}) {
    std::vector<Stretch> stretches;
    for (int k = 0; k < c.tonesBefore; ++k) stretches.push_back({k % 2 ? RowEight : RowThree, 60});
    stretches.push_back({NoTone, c.gapMs});
    const double secondMs = 60.0 * c.tonesBefore + c.gapMs;
    for (int k = 0; k < 5; ++k) stretches.push_back({k % 2 ? RowThree : RowEight, 60});
    stretches.push_back({NoTone, 300});
    const Outcome out = Gated(stretches, ClocksPerSample);
    std::vector<uint64_t> before, second;
    for (uint64_t clock : out.made) (clock < secondMs * ClocksPerMs ? before : second).push_back(clock);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(second.empty());
    const double fromMs = c.trimmed ? std::min(before.back() / ClocksPerMs + forgetsMs, second.front() / ClocksPerMs + mostTrimmedMs) : 0;
    std::vector<uint64_t> expected = before;
    for (uint64_t clock : second)
      if (clock >= fromMs * ClocksPerMs) expected.push_back(clock);
    EXPECT_EQ(out.passed, expected) << c.tonesBefore << " tones, then " << c.gapMs << " ms";
    if (c.trimmed) {
      EXPECT_LT(expected.size(), out.made.size()) << c.tonesBefore << " tones, then " << c.gapMs << " ms";
    }
  }
}

// In deep noise the gate closes for moments within a tone, or opens on it only in pieces:
// once the burst is a call's, DSR's gaps within a tone are filled with the tone's own
// cycles, as if the gate had stayed open. One edge a block here, so a tone's half cycle
// is a block's 16 clocks; the program's period is 32 clocks, or 33 for a tone 3 % off it.
// (The stretches of a case and of its open form end on the same blocks.)
TEST(ToneLengths, GapsWithinAToneAreFilledWithItsOwnCycles) {
  struct Case {
    std::string name;
    std::vector<Stretch> stretches;
    uint16_t periodClocks;
    std::vector<Stretch> asIfOpen;  // the edges that pass are those made by these; none: those made
  };
  const Case cases[] = {
      {"a 10 ms drop-out",
       {{RowThree, 70}, {RowEight, 30}, {NoTone, 10}, {RowEight, 30}, {RowThree, 70}, {NoTone, 100}},
       32,
       {{RowThree, 70}, {RowEight, 70}, {RowThree, 70}, {NoTone, 100}}},
      {"a tone 3 % off the program's period",
       {{RowThree, 70}, {RowEight, 30}, {NoTone, 10}, {RowEight, 30}, {RowThree, 70}, {NoTone, 100}},
       33,
       {{RowThree, 70}, {RowEight, 70}, {RowThree, 70}, {NoTone, 100}}},
      // Noise just before a call gains no cycles.
      {"a drop-out in a short tone before its burst's proof",
       {{RowEight, 10}, {NoTone, 10}, {RowEight, 10}, {RowThree, 70}, {RowEight, 70}, {NoTone, 100}},
       32,
       {}},
      {"two pieces of a tone 30 ms apart",
       {{RowThree, 70}, {RowEight, 20}, {NoTone, 30}, {RowEight, 20}, {RowThree, 70}, {NoTone, 100}},
       32,
       {{RowThree, 70}, {RowEight, 70}, {RowThree, 70}, {NoTone, 100}}},
      {"two tones of a row, too long together for one",
       {{RowThree, 70}, {RowEight, 40}, {NoTone, 30}, {RowEight, 40}, {RowThree, 70}, {NoTone, 100}},
       32,
       {}},
      {"a drop-out between two rows",
       {{RowThree, 70}, {RowEight, 30}, {NoTone, 10}, {RowSeven, 30}, {RowThree, 70}, {NoTone, 100}},
       32,
       {}},
      // A tone on '7', which lies close to 'L', also passes as an even wave in its own cycle.
      {"a drop-out in a '7'",
       {{RowThree, 70}, {RowSeven, 30}, {NoTone, 10}, {RowSeven, 30}, {RowThree, 70}, {NoTone, 100}},
       32,
       {{RowThree, 70}, {RowSeven, 70}, {RowThree, 70}, {NoTone, 100}}},
      {"DSR held within the tone",
       {{RowThree, 70}, {RowEight, 30}, {RowEight, 10, Noisy, true}, {RowEight, 30}, {RowThree, 70}, {NoTone, 100}},
       32,
       {}},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> periods(std::size(RowsHz) + 1, c.periodClocks);
    const Outcome out = Gated(c.stretches, 1, periods.data());
    ASSERT_FALSE(out.made.empty()) << c.name;
    const std::vector<uint64_t> expected = c.asIfOpen.empty() ? out.made : Gated(c.asIfOpen).made;
    EXPECT_EQ(out.passed, expected) << c.name;
    if (!c.asIfOpen.empty()) {
      EXPECT_GT(out.passed.size(), out.made.size()) << c.name;
    }
  }
}

// Two moments of the gate open on a row, of 1 block each, are no tone whose gaps are
// filled; two of 4 blocks are. Four edges a block, in the program's period of 8 clocks.
TEST(ToneLengths, AMomentOfNoiseOnARowGainsNoCycles) {
  const std::vector<uint16_t> periods(std::size(RowsHz) + 1, 8);
  for (double pieceMs : {1.5, 5.0}) {
    const Outcome out = Gated({{RowThree, 70, Noisy, false, 4},
                               {RowEight, 70, Noisy, false, 4},
                               {RowThree, pieceMs, Noisy, false, 4},
                               {NoTone, 5},
                               {RowThree, pieceMs, Noisy, false, 4},
                               {NoTone, 100}},
                              1, periods.data());
    if (pieceMs < 2) {
      EXPECT_EQ(out.passed, out.made) << pieceMs << " ms";
    } else {
      EXPECT_GT(out.passed.size(), out.made.size()) << pieceMs << " ms";
    }
  }
}

// A tone on '7' or 'L' passes as an even wave in whole clocks; in deep noise, where it
// lies within AmbiguousClocks of where their windows part (641.5 clocks), not at all.
TEST(ToneLengths, AToneOnACloseRowPassesEvenOrInDeepNoiseNearTheWindowsPartingNotAtAll) {
  struct Case {
    std::string name;
    uint8_t row;
    double cycle;   // the tone's, in clocks
    double share;   // of the band
    uint64_t even;  // the cycle it passes in; 0: dropped
  };
  const Case cases[] = {
      {"'L' at the parting", RowL, 641.5, 1, 641},
      {"'7' at its own period", RowSeven, 652, 1, 652},
      {"'7' 0.4 clocks long", RowSeven, 652.4, 1, 652},
      {"'L' at the parting in deep noise", RowL, 641.5, 0.1, 0},
      {"'7' 1.5 % high in deep noise", RowL, 642.4, 0.1, 642},
      {"'7' 1.5 % high, pulled towards 'L' in deep noise", RowL, 641.9, 0.1, 0},
      {"'7' 1 % high in deep noise", RowL, 645.6, 0.1, 646},
  };
  for (const Case& c : cases) {
    const double clocksPerSample = c.cycle / (2 * BlockSamples);  // an edge a block
    const Outcome out = Gated({{RowThree, 70}, {c.row, 70, c.share}, {RowThree, 70}, {NoTone, 100}}, clocksPerSample,
                              TonePeriodClocks);
    std::vector<uint64_t> tone;
    for (uint64_t clock : out.passed)
      if (clock >= 70 * BankRate / 1000 * clocksPerSample && clock < 140 * BankRate / 1000 * clocksPerSample) tone.push_back(clock);
    if (c.even == 0) {
      EXPECT_TRUE(tone.empty()) << c.name;
      continue;
    }
    ASSERT_GT(tone.size(), 20u) << c.name;
    for (size_t i = 2; i < tone.size(); ++i) EXPECT_EQ(tone[i] - tone[i - 2], c.even) << c.name << ", edge " << i;
  }
}

TEST(ToneLengths, EdgesAreOutWithinTheLatencyOfTheirTonesStart) {
  pc::ToneLengths lengths(ToneMs, BankRate, RowsHz, static_cast<int>(std::size(RowsHz)));
  uint64_t sample = 0, firstOut = 0;
  const uint64_t toneEnd = static_cast<uint64_t>(0.070 * BankRate);
  for (bool out = false; !out; sample += BlockSamples) {
    bool pending = sample < toneEnd;
    lengths.Block(sample < toneEnd ? RowThree : NoTone, sample, sample + BlockSamples, [&](uint64_t& clock) {
      if (!pending) return false;
      clock = sample;
      pending = false;
      return true;
    });
    uint64_t clock;
    if (lengths.PopEdge(clock)) {
      EXPECT_EQ(clock, 0u);
      firstOut = sample + BlockSamples;
      out = true;
    }
    ASSERT_LT(sample, 10 * toneEnd);
  }
  EXPECT_LE(static_cast<double>(firstOut), lengths.LatencySamples() + BlockSamples);
  EXPECT_GT(firstOut, toneEnd);  // held until the tone was known short enough
}

}  // namespace
