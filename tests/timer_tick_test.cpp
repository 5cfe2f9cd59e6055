// The tick handler's timed outputs and countdowns, one tick at a time.
#include <gtest/gtest.h>

#include "hardware/serial_port.h"
#include "hardware/timer_tick.h"
#include "tests/support/installed_machine.h"

using namespace testing_support;

namespace {

class TickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootWithPort(0x3F8, 4);
    InstallHardware();
    // Start just after a tick, so that each step below holds exactly one.
    uint64_t ticks = pc::BiosTickCount();
    while (pc::BiosTickCount() == ticks) pc::AdvanceClocks(64);
    pc::ClearPortLog();
  }
  void Tick() {
    uint64_t before = pc::BiosTickCount();
    pc::AdvanceClocks(ClocksPerTick);
    ASSERT_EQ(pc::BiosTickCount(), before + 1);
  }
  static bool SpeakerOn() { return (ReadPort(0x61) & 0x03) == 0x03; }
  static uint16_t SpeakerDivisorWrittenLast() {
    auto v = ValuesWrittenTo(0x42);
    return v.size() < 2 ? 0 : static_cast<uint16_t>(v[v.size() - 2] | (v.back() << 8));
  }
};

TEST_F(TickTest, BellAlternatesTheTwoTonesAndStopsOnTick100) {
  AlarmPhase = 0;
  AlarmTicks = 100;
  AlarmActive = 1;
  for (int tick = 1; tick <= 100; ++tick) {
    pc::ClearPortLog();
    Tick();
    uint16_t expected = (tick % 2 == 1) ? 1029 : 1473;  // 1160 Hz, then 810 Hz
    EXPECT_EQ(SpeakerDivisorWrittenLast(), expected) << "tick " << tick;
    EXPECT_EQ(SpeakerOn(), tick < 100) << "tick " << tick;
    EXPECT_TRUE(ValuesWrittenTo(0x3F8).empty()) << "the alarm is the speaker's only";
  }
  EXPECT_EQ(AlarmActive, 0);
  EXPECT_EQ(AlarmTicks, 0);
  EXPECT_EQ(AlarmPhase, 0) << "an even number of tones leaves the phase as found";
  pc::ClearPortLog();
  Tick();
  EXPECT_TRUE(ValuesWrittenTo(0x42).empty());
}

TEST_F(TickTest, AlarmOfOneTickStartsAndStopsInTheSameTick) {
  AlarmTicks = 1;
  AlarmActive = 1;
  Tick();
  EXPECT_EQ(ValuesWrittenTo(0x43).size(), 1u);
  EXPECT_FALSE(SpeakerOn());
  EXPECT_EQ(AlarmActive, 0);
}

TEST_F(TickTest, PttHoldKeysFromTick1AndReleasesOnTick20) {
  PttTicks = 19;
  PttHoldActive = 1;
  for (int tick = 1; tick <= 20; ++tick) {
    pc::ClearPortLog();
    Tick();
    auto mcr = ValuesWrittenTo(0x3FC);
    if (tick < 20) {
      EXPECT_EQ(mcr, std::vector<uint8_t>{0x0A}) << "tick " << tick;
    } else {
      EXPECT_EQ(mcr, (std::vector<uint8_t>{0x0A, 0x09}));
    }
  }
  EXPECT_EQ(PttHoldActive, 0);
}

TEST_F(TickTest, PttHoldOfZeroKeysAndReleasesInOneTick) {
  PttTicks = 0;
  PttHoldActive = 1;
  Tick();
  EXPECT_EQ(ValuesWrittenTo(0x3FC), (std::vector<uint8_t>{0x0A, 0x09}));
  EXPECT_EQ(PttHoldActive, 0);
}

TEST_F(TickTest, LptPulseHoldsTheValueForTicks1To37) {
  LptValue = 0xFF;
  LptTicks = 36;
  LptPulseActive = 1;
  for (int tick = 1; tick <= 37; ++tick) {
    pc::ClearPortLog();
    Tick();
    auto data = ValuesWrittenTo(0x378);
    if (tick < 37) EXPECT_EQ(data, std::vector<uint8_t>{0xFF}) << "tick " << tick;
    else EXPECT_EQ(data, (std::vector<uint8_t>{0xFF, 0x00}));
  }
  EXPECT_EQ(LptPulseActive, 0);
  EXPECT_EQ(ReadPort(0x378), 0x00);
}

TEST_F(TickTest, CountdownsFallToZeroAndStayThere) {
  ToneHoldTicks = 3;
  GapTicks = 1;
  RepeatLockTicks = 36;
  const int expectedHold[] = {2, 1, 0, 0};
  for (int tick = 1; tick <= 4; ++tick) {
    Tick();
    EXPECT_EQ(ToneHoldTicks, expectedHold[tick - 1]);
    EXPECT_EQ(GapTicks, 0);
  }
  for (int tick = 5; tick < 36; ++tick) Tick();
  EXPECT_EQ(RepeatLockTicks, 1);
  Tick();
  EXPECT_EQ(RepeatLockTicks, 0);
  Tick();
  EXPECT_EQ(RepeatLockTicks, 0);
}

TEST_F(TickTest, EveryTickReachesThePreviousHandlerOnce) {
  AlarmTicks = 4;
  AlarmActive = 1;
  PttTicks = 2;
  PttHoldActive = 1;
  uint64_t before = pc::BiosTickCount();
  pc::AdvanceClocks(ClocksPerTick * 8);
  EXPECT_EQ(pc::BiosTickCount() - before, 8u);
}

}  // namespace
