// Setting up and giving back the serial port, the controllers, channel 0 and the vectors.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/platform.h"
#include "hardware/serial_interrupt.h"
#include "hardware/serial_port.h"
#include "hardware/timer_tick.h"
#include "hardware/tone_generator.h"
#include "tests/support/installed_machine.h"
#include "tests/support/timer_clock.h"

using namespace testing_support;

namespace {

// Checks installation and restoration through what they leave on the simulated machine. The tests
// boot a machine with a chosen port base and IRQ, and most then run InstallHardware, several of
// them RestoreHardware as well. They compare the port writes, register values and interrupt
// vectors with expected ones. The port log accumulates, so a test that counts writes clears it
// just before the step it measures. IrqCase holds the values that differ by interrupt line for the
// parameterised test.
struct IrqCase {
  uint8_t irq;
  uint16_t maskPort;
  uint8_t maskBit;
  uint8_t masterCommand;
  bool slaveTouched;
};

class InstallPerIrq : public ::testing::TestWithParam<IrqCase> {};

TEST_P(InstallPerIrq, PrioritisesAndUnmasksTheLineAndMasksItAgainAtTheEnd) {
  const IrqCase c = GetParam();
  BootWithPort(0x3F8, c.irq);
  // Read before installation, because both later mask expectations are derived from this value.
  uint8_t maskBefore = ReadPort(c.maskPort);
  pc::ClearPortLog();
  InstallHardware();

  auto master = ValuesWrittenTo(0x20);
  ASSERT_FALSE(master.empty());
  // Just the first write to 0x20 is pinned, so later writes to that port do not matter here.
  EXPECT_EQ(master.front(), c.masterCommand);
  auto masks = ValuesWrittenTo(c.maskPort);
  ASSERT_EQ(masks.size(), 1u);
  EXPECT_EQ(masks[0], maskBefore & ~c.maskBit);
  if (c.slaveTouched) {
    EXPECT_EQ(ValuesWrittenTo(0xA0), std::vector<uint8_t>{0xC0});
    EXPECT_TRUE(ValuesWrittenTo(0x21).empty()) << "the cascade input is left alone";
  } else {
    EXPECT_TRUE(ValuesWrittenTo(0xA0).empty());
    EXPECT_TRUE(ValuesWrittenTo(0xA1).empty());
  }
  EXPECT_EQ(GetInterruptVector(RowForIrq(c.irq).vector), HandlerEntry(SerialInterruptHandler));
  EXPECT_EQ(GetInterruptVector(0x08), HandlerEntry(TimerTickHandler));

  pc::ClearPortLog();
  RestoreHardware();
  masks = ValuesWrittenTo(c.maskPort);
  ASSERT_EQ(masks.size(), 1u);
  // The line ends masked even if it was open before installation: the bit is set, not put back as
  // found. IRQ 2 is the exception, tested below.
  EXPECT_EQ(masks[0], maskBefore | c.maskBit);
}

INSTANTIATE_TEST_SUITE_P(Lines, InstallPerIrq,
                         ::testing::Values(IrqCase{4, 0x21, 0x10, 0xC3, false}, IrqCase{7, 0x21, 0x80, 0xC6, false},
                                           IrqCase{3, 0x21, 0x08, 0xC2, false}, IrqCase{9, 0xA1, 0x02, 0xC1, true}));

// IRQ 2 is the master's cascade input on an AT: the end of the run leaves its mask bit
// as installation found it, so the slave's lines (the hard disk's among them) still reach the CPU.
TEST(RestoreHardware, LeavesTheCascadeInputOfIrq2AsFound) {
  // Both starting states are needed: a found mask of 0xBC must go to 0xB8 and back to 0xBC, while
  // 0xB8 must stay 0xB8 throughout.
  for (bool maskedBefore : {false, true}) {
    BootWithPort(0x3F8, 2);
    uint8_t found = ReadPort(0x21);
    found = maskedBefore ? static_cast<uint8_t>(found | 0x04) : static_cast<uint8_t>(found & ~0x04);
    PortOut(IoPort{0x21}, found);
    InstallHardware();
    EXPECT_EQ(ReadPort(0x21), found & ~0x04) << "masked before: " << maskedBefore;
    RestoreHardware();
    EXPECT_EQ(ReadPort(0x21), found) << "masked before: " << maskedBefore;
  }
}

TEST(InstallHardware, WritesItsStepsInOrder) {
  BootWithPort(0x2F8, 3);
  pc::ClearPortLog();
  InstallHardware();
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  for (const auto& w : Writes()) writes.emplace_back(w.port, w.value);
  // The whole list is compared, so an extra, missing or swapped write fails. The line control
  // comes before the interrupt enable register because, with its bit 7 set, port base + 1 would
  // reach the divisor latch instead. The expected mask works out as 0xB0.
  const std::vector<std::pair<uint16_t, uint8_t>> expected = {
      {0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00},  // channel 0: mode 3, count 65,536
      {0x20, 0xC2},                              // IRQ 3 highest on the master
      {0x21, static_cast<uint8_t>(0xB8 & ~0x08)},
      {0x2FB, 0x13},                             // LCR
      {0x2F9, 0x00}, {0x2F9, 0x08},              // IER off, then modem status only
      {0x2FC, 0x09},                             // PttOff
      {0x61, 0x00}, {0x2F9, 0x08},               // StopTone
      {0x378, 0x00},                             // data lines low
  };
  EXPECT_EQ(writes, expected);
}

TEST(InstallHardware, KeepsOnlyBitFiveOfTheLineControlFound) {
  // The result is (found & 0x20) | 0x13: 0xFF gives 0x33, and 0x80 gives 0x13, which also clears
  // the divisor latch bit.
  for (auto [found, left] : {std::pair<uint8_t, uint8_t>{0x3F, 0x33}, {0x80, 0x13}, {0x00, 0x13}, {0xFF, 0x33}}) {
    BootWithPort(0x3F8, 4);
    PortOut(IoPort{0x3FB}, found);
    InstallHardware();
    EXPECT_EQ(ReadPort(0x3FB), left) << "found " << int(found);
  }
}

TEST(InstallHardware, LeavesTheLinesAtRestAndTheTickAtItsUsualRate) {
  BootWithPort(0x3F8, 4);
  // The speaker bits and data lines start out set, so the zeros expected below must come from
  // installation.
  PortOut(IoPort{0x61}, 0x03);
  PortOut(IoPort{0x378}, 0x5A);
  InstallHardware();
  EXPECT_EQ(ReadPort(0x3FC), 0x09);
  EXPECT_EQ(ReadPort(0x3F9), 0x08);
  EXPECT_EQ(ReadPort(0x61) & 0x03, 0);
  EXPECT_EQ(ReadPort(0x378), 0x00);
  // Mode 3 with count 65,536: latched readings fall by 2 per clock.
  PortOut(IoPort{0x43}, 0x06);
  uint16_t first = ReadPort(0x40) | (ReadPort(0x40) << 8);
  uint64_t at = pc::Now();
  pc::AdvanceClocks(100);
  PortOut(IoPort{0x43}, 0x06);
  uint16_t second = ReadPort(0x40) | (ReadPort(0x40) << 8);
  uint64_t elapsed = pc::Now() - at;
  // The cast keeps the difference right when the counter wraps between readings: from 16, a fall
  // of 40 reads 65,512, and 16 - 65,512 is 40 modulo 65,536.
  EXPECT_EQ(static_cast<uint16_t>(first - second), 2 * elapsed);
  uint64_t ticks = pc::BiosTickCount();
  pc::AdvanceClocks(ClocksPerTick * 10);
  EXPECT_EQ(pc::BiosTickCount() - ticks, 10u);
}

TEST(InstallHardware, ClearsTheTimedOutputFlagsBeforeTheHandlersGoLive) {
  BootWithPort(0x3F8, 4);
  TickCounters.AlarmActive = 1;
  TickCounters.PttHoldActive = 1;
  TickCounters.LptPulseActive = 1;
  InstallHardware();
  EXPECT_EQ(TickCounters.AlarmActive, 0);
  EXPECT_EQ(TickCounters.PttHoldActive, 0);
  EXPECT_EQ(TickCounters.LptPulseActive, 0);
  // Ticks must pass here, since a stale hold flag would show its effect through the running tick
  // handler.
  pc::AdvanceClocks(ClocksPerTick * 3);
  EXPECT_EQ(ReadPort(0x3FC), 0x09) << "no hold keys the transmitter";
}

TEST(RestoreHardware, GivesBothVectorsBackAndLeavesEveryLineSafe) {
  BootWithPort(0x3F8, 9);
  FarAddress oldTick = GetInterruptVector(0x08);
  FarAddress oldSerial = GetInterruptVector(0x71);
  InstallHardware();
  // Mid-alarm, mid-hold, mid-pulse and mid-tone, as a stop can find them.
  TickCounters.AlarmTicks = 100;
  TickCounters.AlarmActive = 1;
  TickCounters.PttTicks = 19;
  TickCounters.PttHoldActive = 1;
  TickCounters.LptValue = 5;
  TickCounters.LptTicks = 36;
  TickCounters.LptPulseActive = 1;
  pc::AdvanceClocks(ClocksPerTick * 2);
  StartTone(10, true);
  // Makes sure the transmitter really is keyed, with RTS (0x02) set; otherwise the release checked
  // after restoration would prove nothing.
  ASSERT_EQ(ReadPort(0x3FC), 0x0A);
  RestoreHardware();

  EXPECT_EQ(GetInterruptVector(0x08), oldTick);
  EXPECT_EQ(GetInterruptVector(0x71), oldSerial);
  EXPECT_EQ(ReadPort(0x3FC) & 0x02, 0) << "RTS released";
  EXPECT_EQ(ReadPort(0x3F9), 0x00) << "no UART interrupts";
  EXPECT_EQ(ReadPort(0x61) & 0x03, 0) << "speaker silent";
  EXPECT_EQ(ReadPort(0x378), 0x00);
  EXPECT_EQ(ReadPort(0xA1) & 0x02, 0x02);
  EXPECT_FALSE(HardwareInstalled());
  pc::ClearPortLog();
  // Lets the timer run on, so that a handler left installed would get the chance to write to a
  // port.
  pc::AdvanceClocks(ClocksPerTick * 5);
  EXPECT_TRUE(Writes().empty()) << "no handler of the program runs any more";
}

TEST(RestoreHardware, PutsTheControllersBackInTheirPowerOnOrder) {
  BootWithPort(0x3F8, 9);
  InstallHardware();
  pc::ClearPortLog();
  RestoreHardware();
  EXPECT_EQ(ValuesWrittenTo(0x20), std::vector<uint8_t>{0xC7});
  EXPECT_EQ(ValuesWrittenTo(0xA0), std::vector<uint8_t>{0xC7});
}

TEST(PttStates, WriteTheirModemControlValueInOneWrite) {
  BootWithPort(0x3F8, 4);
  InstallHardware();
  pc::ClearPortLog();
  PttOn();
  PttOff();
  // 0x0A has RTS set and DTR clear, 0x09 the reverse; bit 3, which lets the UART's interrupts
  // through on a PC, stays set in both. The total of two writes rules out an intermediate state on
  // the lines.
  EXPECT_EQ(ValuesWrittenTo(0x3FC), (std::vector<uint8_t>{0x0A, 0x09}));
  EXPECT_EQ(Writes().size(), 2u);
}

}  // namespace
