// The virtual PC's chips through their own registers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pc/machine/io_bus.h"
#include "pc/machine/scheduler.h"
#include "pc/chips/pic8259.h"
#include "pc/chips/pit8253.h"
#include "pc/chips/uart8250.h"

namespace {

TEST(Pic8259, EdgeTriggeredRequestsMaskAndNonSpecificEoi) {
  pc::Pic8259 pic(0x08);
  pic.Write(1, 0x00);
  pic.SetInput(3, true);
  pic.SetInput(3, true);  // a held line is one request
  EXPECT_EQ(pic.PendingLevel(), 3);
  pic.Acknowledge(3);
  EXPECT_EQ(pic.PendingLevel(), -1);
  pic.SetInput(3, false);
  pic.SetInput(3, true);  // a new edge while in service waits for the EOI
  EXPECT_EQ(pic.PendingLevel(), -1);
  pic.Write(0, 0x20);
  EXPECT_EQ(pic.Isr(), 0);
  EXPECT_EQ(pic.PendingLevel(), 3);
  pic.Write(1, 0x08);  // masked: the request stays but is not delivered
  EXPECT_EQ(pic.PendingLevel(), -1);
  EXPECT_EQ(pic.Irr() & 0x08, 0x08);
}

TEST(Pic8259, SetPriorityRotatesWhoPreemptsWhom) {
  pc::Pic8259 pic(0x08);
  pic.Write(1, 0x00);
  // Power-on order: level 0 highest. A tick in service blocks IRQ 4.
  pic.SetInput(0, true);
  pic.Acknowledge(static_cast<uint8_t>(pic.PendingLevel()));
  pic.SetInput(4, true);
  EXPECT_EQ(pic.PendingLevel(), -1);
  // C3h: level 3 lowest, so 4 is highest and preempts the tick in service.
  pic.Write(0, 0xC3);
  EXPECT_EQ(pic.LowestPriorityLevel(), 3);
  EXPECT_EQ(pic.PendingLevel(), 4);
  pic.Acknowledge(4);
  // The non-specific EOI ends the highest in service: IRQ 4, not the tick.
  pic.Write(0, 0x20);
  EXPECT_EQ(pic.Isr(), 0x01);
  // Both pending at once: 4 wins over 0 under C3h.
  pic.Write(0, 0x20);
  pic.SetInput(0, false);
  pic.SetInput(4, false);
  pic.SetInput(0, true);
  pic.SetInput(4, true);
  EXPECT_EQ(pic.PendingLevel(), 4);
  pic.Write(0, 0xC7);
  EXPECT_EQ(pic.PendingLevel(), 0);
}

// The priority resolver against the datasheet's rule, for every rotation and every pattern
// of requests and levels in service: the request granted is the first in priority order
// (from the level after the lowest one round to it) that comes before every level in service.
TEST(Pic8259, ResolverGrantsTheHighestRequestAboveEveryLevelInService) {
  for (int lowest = 0; lowest < 8; ++lowest) {
    for (int inService = 0; inService < 256; ++inService) {
      for (int requests = 0; requests < 256; ++requests) {
        pc::Pic8259 pic(0x08);
        pic.Write(1, 0x00);
        for (uint8_t level = 0; level < 8; ++level) {
          if ((inService & (1 << level)) == 0) continue;
          pic.SetInput(level, true);
          pic.Acknowledge(level);
          pic.SetInput(level, false);
        }
        for (uint8_t level = 0; level < 8; ++level)
          if (requests & (1 << level)) pic.SetInput(level, true);
        pic.Write(0, static_cast<uint8_t>(0xC0 | lowest));
        int expected = -1;
        for (int rank = 0; rank < 8; ++rank) {
          int level = (lowest + 1 + rank) & 7;
          if (inService & (1 << level)) break;
          if (requests & (1 << level)) {
            expected = level;
            break;
          }
        }
        ASSERT_EQ(pic.PendingLevel(), expected) << "lowest " << lowest << " ISR " << inService << " IRR " << requests;
      }
    }
  }
}

TEST(InterruptControllers, SlaveLinesArriveThroughTheCascadeWithTheirOwnVectors) {
  pc::InterruptControllers pics;
  pics.master.Write(1, 0x00);
  pics.slave.Write(1, 0x00);
  pics.SetIrq(9, true);
  EXPECT_EQ(pics.AcknowledgePending(), 0x71);
  EXPECT_EQ(pics.master.Isr(), 0x04);
  EXPECT_EQ(pics.slave.Isr(), 0x02);
  pics.SetIrq(9, false);
  pics.SetIrq(4, true);
  EXPECT_EQ(pics.AcknowledgePending(), -1) << "IRQ 4 ranks below the cascade in service";
  pics.master.Write(0, 0x20);
  pics.slave.Write(0, 0x20);
  EXPECT_EQ(pics.AcknowledgePending(), 0x0C);
}

uint16_t Latch(pc::Pit8253& pit, uint64_t now) {
  pit.Write(3, 0x06, now);
  uint8_t low = pit.Read(0, now);
  uint8_t high = pit.Read(0, now + 1);
  return static_cast<uint16_t>(low | (high << 8));
}

TEST(Pit8253, Mode3ReadingFallsByTwoPerClockAndWraps) {
  pc::Pit8253 pit;
  pit.Write(3, 0x36, 100);
  pit.Write(0, 0x00, 100);
  pit.Write(0, 0x00, 100);  // count 65,536 taken at clock 101
  EXPECT_EQ(Latch(pit, 101), 0x0000);
  EXPECT_EQ(Latch(pit, 102), 65534);
  EXPECT_EQ(Latch(pit, 101 + 500), 64536);
  EXPECT_EQ(Latch(pit, 101 + 32767), 2);
  EXPECT_EQ(Latch(pit, 101 + 32768), 0) << "second half cycle starts again from the top";
  EXPECT_EQ(pit.NextTick(101), 101u + 65536);
  EXPECT_EQ(pit.NextTick(101 + 65536), 101u + 2 * 65536);
}

TEST(Pit8253, LatchFreezesTheCountUntilBothBytesAreRead) {
  pc::Pit8253 pit;
  pit.Write(3, 0x36, 0);
  pit.Write(0, 0x00, 0);
  pit.Write(0, 0x00, 0);
  pit.Write(3, 0x06, 1001);
  uint8_t low = pit.Read(0, 5000);
  uint8_t high = pit.Read(0, 9000);
  EXPECT_EQ(static_cast<uint16_t>(low | (high << 8)), static_cast<uint16_t>(65536 - 2000));
}

TEST(Pit8253, ANewCountWhileRunningWaitsForTheEndOfTheHalfCycle) {
  pc::Pit8253 pit;
  pit.Write(3, 0x36, 0);
  pit.Write(0, 0x00, 0);
  pit.Write(0, 0x00, 0);  // origin 1
  pit.Write(0, 0x00, 1000);
  pit.Write(0, 0x10, 1000);  // 4096, without a control word
  EXPECT_EQ(Latch(pit, 2001), static_cast<uint16_t>(65536 - 4000)) << "old count until the half cycle ends";
  // The first half of the old cycle ends at 1 + 32768; the output then goes low for 2048.
  EXPECT_EQ(pit.NextTick(2001), 1u + 32768 + 2048);
}

TEST(Pit8253, Channel2HoldsTheSpeakerDivisor) {
  pc::Pit8253 pit;
  pit.Write(3, 0xB6, 0);
  pit.Write(2, 0xF1, 0);
  pit.Write(2, 0x01, 0);
  EXPECT_EQ(pit.SpeakerDivisor(), 497u);
}

struct UartEvents : pc::UartHost {
  std::vector<uint16_t> divisors;
  std::vector<bool> irq;
  std::vector<std::pair<double, bool>> txd;
  uint64_t characterEnd = 0;
  void UartIrqLine(bool high) override { irq.push_back(high); }
  void UartTxd(double clock, bool mark) override { txd.emplace_back(clock, mark); }
  void UartModemControl(uint8_t, uint8_t) override {}
  void UartDivisor(uint16_t divisor) override { divisors.push_back(divisor); }
  void UartScheduleCharacterEnd(uint64_t clock) override { characterEnd = clock; }
};

TEST(Uart8250, ModemStatusInterruptNeedsIerAndOut2AndClearsOnMsrRead) {
  UartEvents host;
  pc::Uart8250 uart(host);
  uart.Write(1, 0x08, 0);
  uart.SetDsr(true);
  EXPECT_TRUE(host.irq.empty()) << "OUT2 off: the IRQ line stays quiet";
  uart.Write(4, 0x09, 0);
  ASSERT_EQ(host.irq, std::vector<bool>{true});
  EXPECT_EQ(uart.Read(2, 0), 0x00);
  EXPECT_EQ(uart.Read(6, 0), 0x22) << "DSR and its delta";
  EXPECT_EQ(uart.Read(6, 0), 0x20) << "delta bits cleared by the read";
  EXPECT_EQ(host.irq, (std::vector<bool>{true, false}));
  EXPECT_EQ(uart.Read(2, 0), 0x01);
}

TEST(Uart8250, TransmitEmptyOutranksModemStatusAndClearsOnIirRead) {
  UartEvents host;
  pc::Uart8250 uart(host);
  uart.Write(4, 0x08, 0);
  uart.SetDsr(true);
  uart.Write(1, 0x0A, 0);
  EXPECT_EQ(uart.Read(2, 0), 0x02);
  EXPECT_EQ(uart.Read(2, 0), 0x00) << "then the modem status";
}

// The 8259A takes an edge: a cause that stays pending behind the one just read must hold
// the line up, not drop and raise it again.
TEST(Uart8250, ReadingTransmitEmptyLeavesAPendingModemStatusOnTheLine) {
  using namespace pc::uart;
  UartEvents host;
  pc::Uart8250 uart(host);
  uart.Write(Mcr, McrOut2, 0);
  uart.Write(IerDlm, IerTransmitEmpty | IerModemStatus, 0);
  uart.SetDsr(true);
  ASSERT_EQ(host.irq, std::vector<bool>{true});
  EXPECT_EQ(uart.Read(Iir, 0), IirTransmitEmpty);
  EXPECT_EQ(host.irq, std::vector<bool>{true}) << "the modem status still pending";
  EXPECT_EQ(uart.Read(Iir, 0), IirModemStatus);
  EXPECT_EQ(uart.Read(Iir, 0), IirModemStatus) << "reading the modem-status cause leaves it pending";
  EXPECT_EQ(uart.Read(Msr, 0), MsrDsr | MsrDeltaDsr);
  EXPECT_EQ(host.irq, (std::vector<bool>{true, false}));
  EXPECT_EQ(uart.Read(Iir, 0), IirNonePending);
}

// IIR follows IER at once: a cause whose enable bit is cleared is no longer reported.
TEST(Uart8250, ClearingAnEnableBitWithdrawsItsPendingCause) {
  using namespace pc::uart;
  UartEvents host;
  pc::Uart8250 uart(host);
  uart.Write(Mcr, McrOut2, 0);
  uart.Write(IerDlm, IerTransmitEmpty | IerModemStatus, 0);
  uart.SetDsr(true);
  uart.Write(IerDlm, IerModemStatus, 0);
  EXPECT_EQ(uart.Read(Iir, 0), IirModemStatus) << "THR empty no longer enabled: the modem status shows";
  EXPECT_EQ(host.irq, std::vector<bool>{true});
  uart.Write(IerDlm, 0, 0);
  EXPECT_EQ(uart.Read(Iir, 0), IirNonePending);
  EXPECT_EQ(host.irq, (std::vector<bool>{true, false}));
  uart.Write(IerDlm, IerModemStatus, 0);
  EXPECT_EQ(uart.Read(Iir, 0), IirModemStatus) << "the delta is still there when its enable returns";
  EXPECT_EQ(host.irq, (std::vector<bool>{true, false, true}));
}

TEST(Uart8250, DivisorLatchUnderLcrBit7AndTheCharacterTimedAtItsBaudRate) {
  UartEvents host;
  pc::Uart8250 uart(host);
  uart.Write(3, 0x93, 0);
  uart.Write(0, 24, 0);
  uart.Write(1, 0, 0);
  uart.Write(3, 0x13, 0);
  EXPECT_EQ(uart.divisor(), 24);
  EXPECT_EQ(host.divisors, std::vector<uint16_t>{24}) << "one divisor for both latch bytes, when the latch closes";
  uart.Write(0, 0x55, 1000);
  double bit = 24 * 16 * 1193180.0 / 1843200.0;
  // Start bit then 1010101 0 alternate: ten level changes, the stop bit is mark.
  ASSERT_EQ(host.txd.size(), 10u);
  for (size_t i = 0; i < host.txd.size(); ++i) {
    EXPECT_NEAR(host.txd[i].first, 1000 + i * bit, 1e-6);
    EXPECT_EQ(host.txd[i].second, i % 2 == 1);
  }
  EXPECT_EQ(host.characterEnd, static_cast<uint64_t>(std::ceil(1000 + 10 * bit)));
  // A second character waits in THR and follows the stop bit without a gap.
  uart.Write(0, 0x55, 1100);
  EXPECT_EQ(uart.Read(5, 1100) & 0x20, 0) << "THR full";
  uart.CharacterEnd(host.characterEnd);
  EXPECT_NEAR(host.txd[10].first, 1000 + 10 * bit, 1e-6);
  EXPECT_FALSE(host.txd[10].second);
}

TEST(Uart8250, ADivisorIsReportedOncePerLatchingWhateverBytesAreWritten) {
  UartEvents host;
  pc::Uart8250 uart(host);
  uart.Write(3, 0x80, 0);
  uart.Write(0, 0x36, 0);  // low byte only
  uart.Write(3, 0x03, 0);
  uart.Write(3, 0x80, 0);
  uart.Write(1, 0x01, 0);  // high byte only
  uart.Write(3, 0x03, 0);
  uart.Write(3, 0x80, 0);  // the latch opened and closed with nothing written
  uart.Write(3, 0x03, 0);
  uart.Write(3, 0x80, 0);
  uart.Write(0, 0x36, 0);  // the same divisor again is a new latching
  uart.Write(1, 0x01, 0);
  uart.Write(3, 0x03, 0);
  EXPECT_EQ(host.divisors, (std::vector<uint16_t>{0x36, 0x136, 0x136}));
}

// Each chip answers its own ports; a chip that would answer ports of another is refused
// when it is mapped, naming both.
TEST(IoBus, ChipsAnswerTheirRangeAndAnOverlapIsRefusedAtMapping) {
  struct Latch : pc::IoDevice {
    uint8_t value = 0;
    uint16_t lastOffset = 0xFFFF;
    uint8_t Read(uint16_t offset, uint64_t) override { lastOffset = offset; return value; }
    void Write(uint16_t offset, uint8_t v, uint64_t) override { lastOffset = offset; value = v; }
  };
  pc::IoBus bus;
  Latch a, b, c;
  std::string error;
  ASSERT_TRUE(bus.Map(0x40, 4, a, "timer", error)) << error;
  ASSERT_TRUE(bus.Map(0x44, 1, b, "neighbour", error)) << error;
  bus.Write(0x43, 0x5A, 0);
  EXPECT_EQ(a.value, 0x5A);
  EXPECT_EQ(a.lastOffset, 3);
  EXPECT_EQ(bus.Read(0x44, 0), 0);
  EXPECT_EQ(bus.Read(0x45, 0), pc::IoBus::FloatingBus) << "nobody answers";
  struct Case {
    uint16_t base, span;
  };
  for (Case overlap : {Case{0x3F, 2}, Case{0x43, 1}, Case{0x40, 8}, Case{0x30, 0x20}, Case{0x44, 1}}) {
    error.clear();
    EXPECT_FALSE(bus.Map(overlap.base, overlap.span, c, "card", error)) << overlap.base;
    EXPECT_NE(error.find("card"), std::string::npos) << error;
    EXPECT_NE(error.find("overlaps"), std::string::npos) << error;
  }
  EXPECT_FALSE(bus.Map(0xFFFC, 8, c, "card", error)) << "beyond the I/O space";
  EXPECT_TRUE(bus.Map(0x3F, 1, c, "card", error)) << error;
  bus.Write(0x40, 0x11, 0);
  EXPECT_EQ(a.value, 0x11) << "a refused mapping left the others as they were";
}

}  // namespace

TEST(Scheduler, AnEventMovedLaterIsNotTakenEarly) {
  pc::Scheduler scheduler;
  std::vector<int> fired;
  const auto tick = scheduler.Add([&](uint64_t) { fired.push_back(0); });
  const auto edge = scheduler.Add([&](uint64_t) { fired.push_back(1); });
  const auto key = scheduler.Add([&](uint64_t) { fired.push_back(2); });
  scheduler.Schedule(tick, 100);
  scheduler.Schedule(edge, 200);
  scheduler.Schedule(tick, 300);  // channel 0 reprogrammed
  pc::Scheduler::EventId event;
  uint64_t clock = 0;
  EXPECT_FALSE(scheduler.TakeDue(150, event, clock));
  ASSERT_TRUE(scheduler.TakeDue(250, event, clock));
  EXPECT_EQ(event, edge);
  EXPECT_EQ(clock, 200u);
  EXPECT_FALSE(scheduler.TakeDue(250, event, clock));
  ASSERT_TRUE(scheduler.TakeDue(300, event, clock));
  EXPECT_EQ(event, tick);
  scheduler.Schedule(key, 400);
  scheduler.Cancel(key);
  EXPECT_EQ(scheduler.Earliest(), pc::Never);
}

// Events due at the same clock fire in the order they were added, whatever the order in
// which they were scheduled: the same edges give the same trace.
TEST(Scheduler, EventsDueTogetherFireInTheOrderTheyWereAdded) {
  pc::Scheduler scheduler;
  std::vector<int> fired;
  std::vector<pc::Scheduler::EventId> events;
  for (int i = 0; i < 4; ++i) events.push_back(scheduler.Add([&fired, i](uint64_t) { fired.push_back(i); }));
  for (int i : {3, 1, 0, 2}) scheduler.Schedule(events[static_cast<size_t>(i)], 500);
  pc::Scheduler::EventId event;
  uint64_t clock;
  while (scheduler.TakeDue(500, event, clock)) scheduler.Fire(event, clock);
  EXPECT_EQ(fired, (std::vector<int>{0, 1, 2, 3}));
}

TEST(InterruptControllers, TheBussIrq2ArrivesAtTheSlavesLevel1AsOnAnAt) {
  pc::InterruptControllers pics;
  pics.master.Write(1, 0x00);
  pics.slave.Write(1, 0x00);
  pics.SetIrq(2, true);
  EXPECT_EQ(pics.master.Irr() & 0x04, 0x04) << "through the cascade";
  EXPECT_EQ(pics.AcknowledgePending(), 0x71);
  EXPECT_EQ(pics.master.Isr(), 0x04);
  EXPECT_EQ(pics.slave.Isr(), 0x02);
}
