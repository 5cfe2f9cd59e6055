// Interrupt delivery on the virtual PC: the flag, the controllers' priorities, nesting.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "tests/support/installed_machine.h"
#include "tests/support/timer_clock.h"

using namespace testing_support;

namespace {

std::string events;

void SerialHandler() {
  events += "S";
  (void)PortIn(IoPort{0x3FE});
  PortOut(IoPort{0x20}, 0x20);
}

// A tick handler that, like the alarm's StartTone, turns interrupts on halfway.
void TickHandler() {
  events += "T(";
  pc::ScriptDsrEdges({pc::Now() + 2});
  pc::AdvanceClocks(10);  // the edge arrives while interrupts are still off
  EnableInterrupts();
  pc::AdvanceClocks(10);
  events += ")";
  PortOut(IoPort{0x20}, 0x20);
}

void Boot(uint8_t masterPriority) {
  BootWithPort(0x3F8, 4);
  events.clear();
  DisableInterrupts();
  SetInterruptVector(0x08, HandlerEntry(TickHandler));
  SetInterruptVector(0x0C, HandlerEntry(SerialHandler));
  PortOut(IoPort{0x20}, masterPriority);
  PortOut(IoPort{0x21}, static_cast<uint8_t>(PortIn(IoPort{0x21}) & ~0x10));
  PortOut(IoPort{0x3FC}, 0x08);  // OUT2
  PortOut(IoPort{0x3F9}, 0x08);  // modem-status interrupts
  EnableInterrupts();
}

TEST(InterruptDelivery, AHigherLinePreemptsAHandlerThatEnablesInterrupts) {
  Boot(0xC3);  // IRQ 4 highest
  pc::AdvanceClocks(ClocksPerTick);
  EXPECT_EQ(events, "T(S)");
}

TEST(InterruptDelivery, ALowerLineWaitsForTheEndOfInterrupt) {
  Boot(0xC7);  // power-on order: the tick outranks IRQ 4
  pc::AdvanceClocks(ClocksPerTick);
  EXPECT_EQ(events, "T()S");
}

TEST(InterruptDelivery, NothingIsDeliveredWhileTheFlagIsOff) {
  Boot(0xC3);
  DisableInterrupts();
  pc::AdvanceClocks(ClocksPerTick * 3);
  EXPECT_EQ(events, "");
  EnableInterrupts();
  EXPECT_EQ(events.substr(0, 2), "T(") << "the request waited in the controller";
}

TEST(InterruptDelivery, UnansweredPortsReadFF) {
  BootWithPort(0x3F8, 4);
  for (uint16_t port : {0x2F8, 0x2FE, 0x300, 0x3BC, 0x278})
    EXPECT_EQ(PortIn(IoPort{port}), 0xFF) << std::hex << port;
}

}  // namespace
