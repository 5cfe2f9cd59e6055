// The modem's UART on each IRQ line the program offers. The virtual PC is an AT: a card's
// IRQ 2 arrives at the slave's level 1 (IRQ 9), whose BIOS handler (INT 71h) ends the
// slave's level and runs INT 0Ah, where the program hooks IRQ 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/platform.h"
#include "tests/support/host_files.h"
#include "tests/support/installed_machine.h"
#include "tests/support/shell.h"
#include "tests/support/veska_binary.h"

using namespace testing_support;

namespace {

constexpr uint8_t Irq2Vector = 0x0A;
constexpr uint8_t OcwReadIsr = 0x0B;
constexpr uint8_t NonSpecificEoi = 0x20;

std::string handled;

void Irq2Handler() {
  handled += "2";
  (void)PortIn(IoPort{0x3FE});  // MSR: the modem-status cause is gone
  PortOut(IoPort{0x20}, NonSpecificEoi);
}

uint8_t InService(uint16_t commandPort) {
  PortOut(IoPort{commandPort}, OcwReadIsr);
  return PortIn(IoPort{commandPort});
}

TEST(IrqLines, Irq2ReachesInt0AThroughTheSlaveAndInt71h) {
  BootWithPort(0x3F8, 2);
  handled.clear();
  DisableInterrupts();
  SetInterruptVector(Irq2Vector, HandlerEntry(Irq2Handler));
  PortOut(IoPort{0x3FC}, 0x08);  // OUT2
  PortOut(IoPort{0x3F9}, 0x08);  // modem-status interrupts
  EnableInterrupts();
  pc::ScriptDsrEdges({pc::Now() + 100, pc::Now() + 2000});
  pc::AdvanceClocks(3000);
  EXPECT_EQ(handled, "22") << "each DSR edge once, on INT 0Ah";
  EXPECT_EQ(InService(0xA0), 0) << "INT 71h ended the slave's level";
  EXPECT_EQ(InService(0x20), 0) << "the handler's EOI ended the cascade's level";
}

// The sample's five calls arrive whatever line the modem is on, IRQ 2 included.
TEST(IrqLines, TheSampleGivesEveryCallOnEveryIrq) {
  for (int irq : {2, 3, 4, 5, 7, 9}) {
    ScratchDirectory scratch("irq_lines");
    std::string port = "3F8,";
    port += std::to_string(irq);
    std::string command = Veska;
    command += " --modem " + port + " --audio " + ShellQuoted(Samples + "calls.flac");
    command += " --start-time " + std::string(StartTime) + " " + ShellQuoted("$" + port);
    CommandRun run = RunCommand(command);
    EXPECT_EQ(run.exitCode, 0) << irq << ": " << run.err;
    const std::string log = ReadHostFile("veska.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5) << "IRQ " << irq << ":\n" << log;
  }
}

}  // namespace
