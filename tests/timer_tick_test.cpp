// The tick handler's timed outputs and countdowns, one tick at a time.
#include <gtest/gtest.h>

#include "hardware/serial_port.h"
#include "hardware/timer_tick.h"
#include "tests/support/installed_machine.h"
#include "tests/support/timer_clock.h"

using namespace testing_support;

namespace {

// Boots a machine with its serial port at 3F8h, IRQ 4, and installs the real tick handler. The
// tests set the handler's global counters directly, advance the clock tick by tick and judge the
// result by the port writes logged.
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
  // Advances by exactly one tick period and checks that one tick came of it; that holds only
  // because SetUp stops just behind a tick.
  void Tick() {
    uint64_t before = pc::BiosTickCount();
    pc::AdvanceClocks(ClocksPerTick);
    ASSERT_EQ(pc::BiosTickCount(), before + 1);
  }
  // Bit 0 of port 61h gates timer channel 2 and bit 1 lets it through to the speaker, so sound
  // needs both.
  static bool SpeakerOn() { return (ReadPort(0x61) & 0x03) == 0x03; }
  // Joins the last two bytes sent to timer channel 2, low byte first: 05h then 04h give 0405h, or
  // 1029. Gives 0 when fewer than two were written.
  static uint16_t SpeakerDivisorWrittenLast() {
    auto v = ValuesWrittenTo(0x42);
    return v.size() < 2 ? 0 : static_cast<uint16_t>(v[v.size() - 2] | (v.back() << 8));
  }
};

TEST_F(TickTest, BellAlternatesTheTwoTonesAndStopsOnTick100) {
  TickCounters.AlarmPhase = 0;
  TickCounters.AlarmTicks = 100;
  TickCounters.AlarmActive = 1;
  for (int tick = 1; tick <= 100; ++tick) {
    pc::ClearPortLog();
    Tick();
    // The divisor is the timer clock over the frequency: 1193182 / 1160 is about 1028.6, rounded
    // to 1029, and 1193182 / 810 is about 1473.
    uint16_t expected = (tick % 2 == 1) ? 1029 : 1473;  // 1160 Hz, then 810 Hz
    EXPECT_EQ(SpeakerDivisorWrittenLast(), expected) << "tick " << tick;
    // Tick 100 still writes its tone's divisor, then turns the speaker off within the same tick.
    EXPECT_EQ(SpeakerOn(), tick < 100) << "tick " << tick;
    EXPECT_TRUE(ValuesWrittenTo(0x3F8).empty()) << "the alarm is the speaker's only";
  }
  EXPECT_EQ(TickCounters.AlarmActive, 0);
  EXPECT_EQ(TickCounters.AlarmTicks, 0);
  EXPECT_EQ(TickCounters.AlarmPhase, 0) << "an even number of tones leaves the phase as found";
  pc::ClearPortLog();
  Tick();
  EXPECT_TRUE(ValuesWrittenTo(0x42).empty());
}

TEST_F(TickTest, AlarmOfOneTickStartsAndStopsInTheSameTick) {
  TickCounters.AlarmTicks = 1;
  TickCounters.AlarmActive = 1;
  Tick();
  // One control word shows that the tone was set up once before it was silenced.
  EXPECT_EQ(ValuesWrittenTo(0x43).size(), 1u);
  EXPECT_FALSE(SpeakerOn());
  EXPECT_EQ(TickCounters.AlarmActive, 0);
}

TEST_F(TickTest, PttHoldKeysFromTick1AndReleasesOnTick20) {
  TickCounters.PttTicks = 19;
  TickCounters.PttHoldActive = 1;
  for (int tick = 1; tick <= 20; ++tick) {
    pc::ClearPortLog();
    Tick();
    auto mcr = ValuesWrittenTo(0x3FC);
    if (tick < 20) {
      // 0Ah is RTS with OUT2, the key down; 09h is DTR with OUT2, the key up. OUT2 stays set in
      // both because on a PC it connects the port's interrupt.
      EXPECT_EQ(mcr, std::vector<uint8_t>{0x0A}) << "tick " << tick;
    } else {
      // A count of 19 keys on 20 ticks, as the last one keys once more and then releases. A count
      // of 0 therefore still keys and releases once.
      EXPECT_EQ(mcr, (std::vector<uint8_t>{0x0A, 0x09}));
    }
  }
  EXPECT_EQ(TickCounters.PttHoldActive, 0);
}

TEST_F(TickTest, PttHoldOfZeroKeysAndReleasesInOneTick) {
  TickCounters.PttTicks = 0;
  TickCounters.PttHoldActive = 1;
  Tick();
  EXPECT_EQ(ValuesWrittenTo(0x3FC), (std::vector<uint8_t>{0x0A, 0x09}));
  EXPECT_EQ(TickCounters.PttHoldActive, 0);
}

// While the sender sends a call, RTS, IER and TxD are its own: a hold that ends leaves
// the transmitter keyed and an alarm that ends only silences the speaker.
TEST_F(TickTest, WhileACallGoesOutTheEndsOfHoldAndAlarmLeaveTheModemLinesToTheSender) {
  for (uint8_t sending : {0, 1}) {
    SCOPED_TRACE(sending ? "sending" : "not sending");
    TickCounters.SenderActive = sending;
    TickCounters.PttTicks = 0;
    TickCounters.PttHoldActive = 1;
    TickCounters.AlarmTicks = 1;
    TickCounters.AlarmActive = 1;
    pc::ClearPortLog();
    Tick();
    EXPECT_EQ(ValuesWrittenTo(0x3FC), sending ? std::vector<uint8_t>{0x0A} : (std::vector<uint8_t>{0x0A, 0x09}));
    // 08h enables only the modem status interrupt, which must not be written over the sender's own
    // setting during a call.
    EXPECT_EQ(ValuesWrittenTo(0x3F9), sending ? std::vector<uint8_t>{} : std::vector<uint8_t>{0x08});
    EXPECT_FALSE(SpeakerOn());
    EXPECT_EQ(TickCounters.PttHoldActive, 0);
    EXPECT_EQ(TickCounters.AlarmActive, 0);
  }
  TickCounters.SenderActive = 0;
}

TEST_F(TickTest, LptPulseHoldsTheValueForTicks1To37) {
  TickCounters.LptValue = 0xFF;
  TickCounters.LptTicks = 36;
  TickCounters.LptPulseActive = 1;
  for (int tick = 1; tick <= 37; ++tick) {
    pc::ClearPortLog();
    Tick();
    auto data = ValuesWrittenTo(0x378);
    if (tick < 37) {
      // As with the key, a count of 36 gives 37 ticks: the last one writes the value again and
      // then clears the port.
      EXPECT_EQ(data, std::vector<uint8_t>{0xFF}) << "tick " << tick;
    }
    else EXPECT_EQ(data, (std::vector<uint8_t>{0xFF, 0x00}));
  }
  EXPECT_EQ(TickCounters.LptPulseActive, 0);
  EXPECT_EQ(ReadPort(0x378), 0x00);
}

TEST_F(TickTest, CountdownsFallToZeroAndStayThere) {
  Countdowns.ToneHoldTicks = 3;
  Countdowns.GapTicks = 1;
  Countdowns.RepeatLockTicks = 36;
  // Counts down from 3 and then stays at 0 instead of wrapping round.
  const int expectedHold[] = {2, 1, 0, 0};
  for (int tick = 1; tick <= 4; ++tick) {
    Tick();
    EXPECT_EQ(Countdowns.ToneHoldTicks, expectedHold[tick - 1]);
    EXPECT_EQ(Countdowns.GapTicks, 0);
  }
  // With the four ticks above this makes 35, which leaves 1 of the 36.
  for (int tick = 5; tick < 36; ++tick) Tick();
  EXPECT_EQ(Countdowns.RepeatLockTicks, 1);
  Tick();
  EXPECT_EQ(Countdowns.RepeatLockTicks, 0);
  Tick();
  EXPECT_EQ(Countdowns.RepeatLockTicks, 0);
}

TEST_F(TickTest, EveryTickReachesThePreviousHandlerOnce) {
  TickCounters.AlarmTicks = 4;
  TickCounters.AlarmActive = 1;
  TickCounters.PttTicks = 2;
  TickCounters.PttHoldActive = 1;
  uint64_t before = pc::BiosTickCount();
  // Alarm and hold both run out within these eight ticks, so ticks that start, continue and end an
  // output are all covered, along with idle ones.
  pc::AdvanceClocks(ClocksPerTick * 8);
  EXPECT_EQ(pc::BiosTickCount() - before, 8u);
}

}  // namespace
