// The serial handler: edge timestamps from channel 0, the THR refill, the end of interrupt.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "hardware/serial_interrupt.h"
#include "hardware/serial_port.h"
#include "tests/support/installed_machine.h"

using namespace testing_support;

namespace {

// Channel 0 was loaded one clock after the high byte of its count was written.
uint64_t ChannelOrigin() {
  uint64_t origin = 0;
  // Counting restarts at every 36h control word, so the last programming of the channel sets the
  // origin; later writes to port 40h do not move it.
  int countBytes = 0;
  for (const auto& a : pc::PortLog()) {
    if (a.isWrite && a.port == 0x43 && a.value == 0x36) countBytes = 0;
    if (a.isWrite && a.port == 0x40 && ++countBytes == 2) origin = a.clock + 1;
  }
  return origin;
}

// Moves time so that the handler's latch, one port access after now, reads `reading`.
void ArrangeLatchReading(uint64_t origin, uint16_t reading) {
  // The counter falls by two per clock, so a reading of 64536 lies (65536 - 64536) / 2 = 500
  // clocks into the half cycle.
  uint64_t phase = (65536 - reading) % 65536 / 2;  // clocks into the half cycle
  uint64_t latchAt = pc::Now() + 1;
  uint64_t into = (latchAt - origin) % 32768;
  // Adding 32768 first keeps the unsigned difference from wrapping: phase 500 with 600 clocks
  // already gone waits 32668 clocks, into the next half cycle.
  pc::AdvanceClocks((phase + 32768 - into) % 32768);
}

class SerialHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    BootWithPort(0x3F8, 4);
    InstallHardware();
    // The origin is worked out from the port log, so it must be taken before the log is cleared
    // below.
    origin_ = ChannelOrigin();
    // Nothing else may interrupt what the tests arrange: only the handler under test runs.
    DisableInterrupts();
    pc::ClearPortLog();
  }
  void TearDown() override { EnableInterrupts(); }
  uint64_t origin_ = 0;
};

TEST_F(SerialHandler, PeriodFromWrappedReadings) {
  struct Case {
    uint16_t last, reading, period;
  };
  // The period is the counter's drop modulo 65536, halved because it falls by two per clock: 1000
  // - 64536 wraps to 2000, which is 1000 clocks.
  for (Case c : {Case{1000, 64536, 1000}, Case{3000, 1000, 1000}, Case{2, 65534, 2}, Case{0, 0, 0}}) {
    ArrangeLatchReading(origin_, c.reading);
    EdgeMailbox.EdgeCount = 1;
    EdgeMailbox.LastCounter = c.last;
    EdgeMailbox.PeriodReady = 0;
    SerialInterruptHandler();
    EXPECT_EQ(EdgeMailbox.PeriodReady, 1);
    EXPECT_EQ(EdgeMailbox.MeasuredPeriod, c.period) << c.last << " then " << c.reading;
    EXPECT_EQ(EdgeMailbox.LastCounter, c.reading);
    EXPECT_EQ(EdgeMailbox.EdgeCount, 0);
  }
}

TEST_F(SerialHandler, PairsEdgesFromTheFirstAfterTheCountWasCleared) {
  EdgeMailbox.EdgeCount = 0;
  EdgeMailbox.PeriodReady = 0;
  EdgeMailbox.MeasuredPeriod = 7;
  SerialInterruptHandler();
  EXPECT_EQ(EdgeMailbox.EdgeCount, 1);
  EXPECT_EQ(EdgeMailbox.PeriodReady, 0);
  EXPECT_EQ(EdgeMailbox.MeasuredPeriod, 7);
  pc::AdvanceClocks(500);
  SerialInterruptHandler();
  EXPECT_EQ(EdgeMailbox.EdgeCount, 0);
  EXPECT_EQ(EdgeMailbox.PeriodReady, 1);
}

TEST_F(SerialHandler, EdgeLatchesTheTimerFirstThenReadsMsrThenEndsTheInterrupt) {
  EdgeMailbox.EdgeCount = 0;
  SerialInterruptHandler();
  std::vector<std::pair<uint16_t, bool>> accesses;
  for (const auto& a : pc::PortLog()) accesses.emplace_back(a.port, a.isWrite);
  // IIR, latch command, low and high count byte, MSR, end of interrupt. Latching before the MSR
  // read keeps that access out of the timestamp, and the MSR read clears the modem-status
  // interrupt before the controller is released.
  const std::vector<std::pair<uint16_t, bool>> expected = {
      {0x3FA, false}, {0x43, true}, {0x40, false}, {0x40, false}, {0x3FE, false}, {0x20, true}};
  EXPECT_EQ(accesses, expected);
  EXPECT_EQ(pc::PortLog()[1].value, 0x06);
  EXPECT_EQ(pc::PortLog()[5].value, 0x20);
}

TEST_F(SerialHandler, TransmitEmptyRefillsThrAndLeavesTheMeasurementAlone) {
  PortOut(IoPort{0x3F9}, 0x02);  // THR empty with its interrupt enabled: IIR reads 02h
  pc::ClearPortLog();
  // One edge is already stored, so a handler that wrongly took the edge path would complete a
  // period and change these values.
  EdgeMailbox.EdgeCount = 1;
  EdgeMailbox.LastCounter = 1234;
  EdgeMailbox.PeriodReady = 0;
  EdgeMailbox.MeasuredPeriod = 99;
  SerialInterruptHandler();
  EXPECT_EQ(ValuesWrittenTo(0x3F8), std::vector<uint8_t>{0x55});
  EXPECT_TRUE(ValuesWrittenTo(0x43).empty());
  for (const auto& a : pc::PortLog()) EXPECT_NE(a.port, 0x3FE) << "MSR is not read";
  EXPECT_EQ(EdgeMailbox.EdgeCount, 1);
  EXPECT_EQ(EdgeMailbox.LastCounter, 1234);
  EXPECT_EQ(EdgeMailbox.PeriodReady, 0);
  EXPECT_EQ(EdgeMailbox.MeasuredPeriod, 99);
}

TEST_F(SerialHandler, NothingPendingIsTakenAsAnEdge) {
  // IER 08h with no modem-status change: IIR reads 01h.
  ASSERT_EQ(ReadPort(0x3FA) & 0x07, 0x01);
  EdgeMailbox.EdgeCount = 0;
  SerialInterruptHandler();
  EXPECT_EQ(EdgeMailbox.EdgeCount, 1);
}

TEST(SerialHandlerOnTheSlave, EndsTheInterruptOnBothControllersMasterFirst) {
  // IRQ 9 arrives through the slave controller, which is cascaded into the master, so both hold an
  // interrupt in service.
  BootWithPort(0x2F8, 9);
  InstallHardware();
  DisableInterrupts();
  pc::ClearPortLog();
  SerialInterruptHandler();
  std::vector<uint16_t> eoiPorts;
  for (const auto& w : Writes())
    if (w.value == 0x20 && (w.port == 0x20 || w.port == 0xA0)) eoiPorts.push_back(w.port);
  EXPECT_EQ(eoiPorts, (std::vector<uint16_t>{0x20, 0xA0}));
  EnableInterrupts();
}

TEST(SerialHandlerOnTheLine, EveryOtherDsrEdgeLeavesTheCycleInTheMailbox) {
  for (uint8_t irq : {4, 9}) {
    BootWithPort(0x3F8, irq);
    InstallHardware();
    uint64_t start = pc::Now() + 1000;
    std::vector<uint64_t> edges;
    for (int i = 0; i < 40; ++i) edges.push_back(start + i * 563);  // a 1060 Hz square wave
    pc::ScriptDsrEdges(edges);
    int periods = 0;
    // 400 steps of 64 clocks cover 25600 clocks, past the last edge at 1000 + 39 * 563 = 22957; a
    // step is far shorter than an edge spacing, so no period is overwritten unseen.
    for (int step = 0; step < 400; ++step) {
      pc::AdvanceClocks(64);
      if (EdgeMailbox.PeriodReady) {
        EdgeMailbox.PeriodReady = 0;
        ++periods;
        // If an edge were already stored at the start, the first period would end at the first
        // scripted edge and have an arbitrary length, so only later ones are checked. Either start
        // yields 20 periods from 40 edges.
        if (periods > 1) {
          EXPECT_NEAR(EdgeMailbox.MeasuredPeriod, 1126, 2) << "IRQ " << int(irq);
        }
      }
    }
    EXPECT_EQ(periods, 20) << "IRQ " << int(irq);
  }
}

}  // namespace
