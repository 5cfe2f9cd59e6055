// The tone filter's gate alone: rows' levels in, the row it is open on out.
#include "pc/modem/tone_gate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double RowHz[] = {1060, 1400, 2400};  // rivals of each other
constexpr float BandPower = 1e-3f;
constexpr double BlocksPerSecond = 11025.0 / 16;

// A block in which row `leading` (or none, -1) holds a clear tone over the others' noise.
pc::RowLevels Block(int leading) {
  pc::RowLevels rows;
  rows.rows = 3;
  for (int r = 0; r < rows.rows; ++r) {
    rows.power[r] = r == leading ? 1e-3f : 1e-6f;
    rows.peak[r] = rows.power[r];
    rows.own[r] = rows.power[r];
    rows.lane[r] = r;
    rows.strongest = rows.power[r] > rows.strongest ? rows.power[r] : rows.strongest;
  }
  return rows;
}

// Blocks of the row leading until the gate opens on it, and then open.
int BlocksToOpen(pc::ToneGate& gate, int row) {
  for (int blocks = 1; blocks <= 10; ++blocks) {
    gate.Decide(Block(row), BandPower);
    if (gate.Selected() == row) return blocks;
  }
  return -1;
}

// A tone cut for a moment (by noise, or a fade) opens the gate again after
// ReopeningBlocks; after a longer break, or on another row, it is a new tone.
TEST(ToneGate, OpensAgainSoonerOnTheRowItClosedOnAfterAShortBreak) {
  struct Case {
    int breakBlocks;
    int rowAfter;
    int expected;
  };
  constexpr int Within = pc::ToneGate::ReopenWithinBlocks;
  for (Case c : {Case{1, 0, pc::ToneGate::ReopeningBlocks}, Case{Within - 1, 0, pc::ToneGate::ReopeningBlocks},
                 Case{Within + 1, 0, pc::ToneGate::OpeningBlocks}, Case{1, 2, pc::ToneGate::OpeningBlocks}}) {
    pc::ToneGate gate(RowHz, 3, BlocksPerSecond);
    ASSERT_EQ(BlocksToOpen(gate, 0), pc::ToneGate::OpeningBlocks);
    for (int k = 0; k < c.breakBlocks; ++k) {
      gate.Decide(Block(-1), BandPower);
      ASSERT_EQ(gate.Selected(), pc::ToneGate::None);
    }
    EXPECT_EQ(BlocksToOpen(gate, c.rowAfter), c.expected) << c.breakBlocks << " blocks of break, then row " << c.rowAfter;
  }
}

// Once open, the gate holds its row through a block that would not let it open (a rival
// only 3 dB under it) while the row keeps near its peak hold; not when it falls 2.5 dB
// from it (the tone is ending), nor once a rival comes within the hold's 2 dB.
TEST(ToneGate, HoldsItsRowThroughANoisyBlockWhileTheToneKeepsItsLevel) {
  struct Case {
    float rivalDb;  // the rival row's power against the open row's
    float fromPeakDb;
    bool held;
  };
  for (Case c : {Case{-3, 0, true}, Case{-3, -1.5f, true}, Case{-3, -2.5f, false}, Case{-1.5f, 0, false},
                 Case{-10, -2.5f, true}}) {
    pc::ToneGate gate(RowHz, 3, BlocksPerSecond);
    ASSERT_EQ(BlocksToOpen(gate, 0), pc::ToneGate::OpeningBlocks);
    pc::RowLevels rows = Block(0);
    rows.power[0] *= std::pow(10.0f, c.fromPeakDb / 10);
    rows.power[2] = rows.own[2] = rows.power[0] * std::pow(10.0f, c.rivalDb / 10);
    rows.strongest = rows.power[0];
    gate.Decide(rows, BandPower);
    EXPECT_EQ(gate.Selected() == 0, c.held) << "rival at " << c.rivalDb << " dB, " << c.fromPeakDb << " dB from the peak";
  }
}

// A rival row is weighed by its own resonator alone: its side resonators, lifted by noise,
// make no rival of it.
TEST(ToneGate, ARivalIsWeighedByItsOwnResonator) {
  for (bool sideOnly : {true, false}) {
    pc::ToneGate gate(RowHz, 3, BlocksPerSecond);
    pc::RowLevels rows = Block(0);
    rows.power[2] = rows.power[0] / 2;  // 3 dB under the tone, as its side resonator has it
    if (!sideOnly) rows.own[2] = rows.power[2];
    for (int k = 0; k < pc::ToneGate::OpeningBlocks; ++k) gate.Decide(rows, BandPower);
    EXPECT_EQ(gate.Selected() == 0, sideOnly) << (sideOnly ? "a side resonator 3 dB under" : "a rival 3 dB under");
  }
}

// In deep noise (the tone under NoisyShareRatio of the band), a rival's momentary noise
// peak no longer holds back a steady tone: the rival is weighed by its settled power, the
// tone leads by DeepLeadRatio, and the gate opens after DeepOpeningBlocks. Not in a clean
// band, not for a tone that is still rising, has ended or is heard on a side resonator,
// and not for a rival within DeepLeadRatio.
TEST(ToneGate, InDeepNoiseARivalsNoisePeakDoesNotHoldBackASteadyTone) {
  struct Case {
    const char* what;
    float bandPower;
    float toneSettledDb;   // the tone's settled power against its power
    float rivalDb;         // the rival's power against the tone's
    float rivalSettledDb;  // the rival's settled power against the tone's
    bool onSide;           // the tone is heard by a side resonator of its row
    int blocksToOpen;      // -1: it does not open
  };
  constexpr float Deep = 1e-2f, Clean = BandPower;
  for (Case c : {Case{"deep noise, a rival's peak", Deep, 0, -4.5f, -8, false, pc::ToneGate::DeepOpeningBlocks},
                 Case{"deep noise, no peak", Deep, 0, -8, -8, false, pc::ToneGate::DeepOpeningBlocks},
                 Case{"clean band, a rival's peak", Clean, 0, -4.5f, -8, false, -1},
                 Case{"clean band, no peak", Clean, 0, -8, -8, false, pc::ToneGate::OpeningBlocks},
                 Case{"deep noise, a rising tone", Deep, -6, -4.5f, -8, false, -1},
                 Case{"deep noise, a rival within 4 dB", Deep, 0, -3.5f, -3.5f, false, -1},
                 Case{"deep noise, the tone on a side resonator", Deep, 0, -4.5f, -8, true, -1},
                 Case{"deep noise, a tone that has ended", Deep, 4, -4.5f, -8, false, -1}}) {
    pc::ToneGate gate(RowHz, 3, BlocksPerSecond);
    pc::RowLevels rows = Block(0);
    const float tone = rows.power[0];
    for (int r = 0; r < rows.rows; ++r) rows.settled[r] = rows.own[r];
    rows.settled[0] = tone * std::pow(10.0f, c.toneSettledDb / 10);
    rows.power[2] = rows.own[2] = tone * std::pow(10.0f, c.rivalDb / 10);
    rows.settled[2] = tone * std::pow(10.0f, c.rivalSettledDb / 10);
    if (c.onSide) rows.lane[0] = rows.rows;  // the first side resonator
    int opened = -1;
    for (int blocks = 1; blocks <= 10 && opened < 0; ++blocks) {
      gate.Decide(rows, c.bandPower);
      if (gate.Selected() == 0) opened = blocks;
    }
    EXPECT_EQ(opened, c.blocksToOpen) << c.what;
  }
}

// A steady tone in deep noise that holds less than PurityRatio of the band, but
// DeepPurityRatio, opens the gate only within CallMs of its last block open (a call under
// way): out of the quiet such noise would come before a call as a character of its own.
TEST(ToneGate, InACallADeepNoiseToneNeedsLessOfTheBand) {
  const double shareDb = 10 * std::log10((pc::ToneGate::PurityRatio + pc::ToneGate::DeepPurityRatio) / 2);
  struct Case {
    const char* what;
    int blocksSinceTheCall;  // -1: no call before
    int blocksToOpen;
  };
  const int callBlocks = static_cast<int>(pc::ToneGate::CallMs * BlocksPerSecond / 1000);
  for (Case c : {Case{"no call before", -1, -1}, Case{"just after a call", 2, pc::ToneGate::DeepOpeningBlocks},
                 Case{"long after a call", callBlocks + 5, -1}}) {
    pc::ToneGate gate(RowHz, 3, BlocksPerSecond);
    if (c.blocksSinceTheCall >= 0) {
      ASSERT_EQ(BlocksToOpen(gate, 1), pc::ToneGate::OpeningBlocks);
      for (int k = 0; k < c.blocksSinceTheCall; ++k) gate.Decide(Block(-1), BandPower);
    }
    pc::RowLevels rows = Block(0);
    for (int r = 0; r < rows.rows; ++r) rows.settled[r] = rows.own[r];
    const float bandPower = 2 * rows.power[0] / std::pow(10.0f, static_cast<float>(shareDb) / 10);
    int opened = -1;
    for (int blocks = 1; blocks <= 10 && opened < 0; ++blocks) {
      gate.Decide(rows, bandPower);
      if (gate.Selected() == 0) opened = blocks;
    }
    EXPECT_EQ(opened, c.blocksToOpen) << c.what;
  }
}

// A block that no row could lead (DecideNone, by the strongest resonator alone) closes the
// gate as such a block of levels does.
TEST(ToneGate, ABlockNoRowCouldLeadClosesTheGate) {
  pc::ToneGate gate(RowHz, 3, BlocksPerSecond);
  ASSERT_EQ(BlocksToOpen(gate, 1), pc::ToneGate::OpeningBlocks);
  EXPECT_FALSE(gate.CouldLead(1e-5f, BandPower));  // under the purity share of the band
  EXPECT_TRUE(gate.CouldLead(1e-3f, BandPower));
  gate.DecideNone();
  EXPECT_EQ(gate.Selected(), pc::ToneGate::None);
  EXPECT_EQ(gate.Leader(), pc::ToneGate::None);
}

}  // namespace
