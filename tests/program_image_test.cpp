// ResetProgramImage: every run starts from the values a loaded .COM finds.
#include <gtest/gtest.h>

#include "codec/sequence_assembler.h"
#include "codec/tone_classifier.h"
#include "codec/tone_tables.h"
#include "hardware/port_config.h"
#include "hardware/serial_interrupt.h"
#include "hardware/serial_port.h"
#include "hardware/timer_tick.h"
#include "platform/exit_procedure.h"
#include "program/configuration.h"
#include "program/log_record.h"
#include "program/program_image.h"
#include "program/receive_loop.h"
#include "program/run_settings.h"
#include "tests/support/host_files.h"

using testing_support::AsString;
using testing_support::MakeText;

namespace {

// At file scope because CountRun takes no arguments and so has nowhere else to keep its count.
int exitProcedureRuns = 0;
void CountRun() { ++exitProcedureRuns; }

// Gives the state checked by the test a value other than the one expected after the reset, so a
// field the reset skips shows up as a failed comparison. A new piece of program state needs a line
// here as well as an expectation below: without the line, the check could pass on a value nobody
// had changed.
void DirtyEverything() {
  RegisterExitProcedure(CountRun);
  CandidateTones[0] = 5;
  CandidateScores[0] = 9;
  ReceivedSequence = MakeText("123");
  LastLoggedSequence = MakeText("12345");
  LastTone = 3;
  PortConfig = PortSettings{0x2F8, 3, 0x0B, 0xC2, 0};
  // The modem control register sits 4 above a UART's base: 0x2F8 + 4 = 0x2FC, matching the port
  // set above.
  UartPorts.Mcr = IoPort{0x2FC};
  HardwareHooks.Installed = true;
  HardwareHooks.OldSerialVector = FarAddress{1, 2};
  OldTimerVector = FarAddress{3, 4};
  EdgeMailbox.EdgeCount = 1;
  EdgeMailbox.LastCounter = 77;
  EdgeMailbox.MeasuredPeriod = 1126;
  EdgeMailbox.PeriodReady = 1;
  TickCounters.AlarmActive = 1;
  TickCounters.AlarmPhase = 1;
  TickCounters.AlarmTicks = 50;
  TickCounters.PttHoldActive = 1;
  TickCounters.PttTicks = 9;
  TickCounters.LptPulseActive = 1;
  TickCounters.LptTicks = 20;
  TickCounters.LptValue = 0xA5;
  Countdowns.ToneHoldTicks = 2;
  Countdowns.GapTicks = 1;
  Countdowns.RepeatLockTicks = 30;
  RunSettings.RunMode = SendMode;
  // Zero is the dirty value here, since the reset has to bring back DefaultRepeatLockTicks.
  RunSettings.RepeatLockPeriod = 0;
  RunSettings.PrinterEcho = 1;
  RunSettings.SendSequence = MakeText("04731");
  RunSettings.ConfigPresent = 1;
  SpinnerIndex = 2;
  // Sets just the flags; no host file is opened by these three lines.
  ConfigFile.open = true;
  LogFile.open = true;
  PrinterChannel.open = true;
}

TEST(ProgramImage, ResetGivesEveryPieceOfStateItsLoadTimeValue) {
  DirtyEverything();
  ResetProgramImage();

  // Cleared after the reset, so the count covers only what RunExitProcedures calls. Were CountRun
  // still registered, it would be 1.
  exitProcedureRuns = 0;
  RunExitProcedures();
  EXPECT_EQ(exitProcedureRuns, 0) << "no exit procedure is left from an earlier run";
  // Goes through all the slots though only slot 0 was dirtied, so a reset that disturbs the others
  // is caught too.
  for (uint8_t k = 0; k < CandidateSlots; ++k) {
    EXPECT_EQ(CandidateTones[k], NoTone);
    EXPECT_EQ(CandidateScores[k], 0);
  }
  EXPECT_EQ(AsString(ReceivedSequence), "");
  EXPECT_EQ(AsString(LastLoggedSequence), "");
  EXPECT_EQ(LastTone, NoTone);
  EXPECT_EQ(PortConfig.IoBase, 0);
  EXPECT_EQ(PortConfig.Irq, 0);
  EXPECT_EQ(PortConfig.IrqVector, 0);
  EXPECT_EQ(UartPorts.Mcr, IoPort{0});
  EXPECT_FALSE(HardwareHooks.Installed);
  EXPECT_FALSE(HardwareInstalled());
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // inside the braces; IoPort{0} has no comma and needs none.
  EXPECT_EQ(HardwareHooks.OldSerialVector, (FarAddress{0, 0}));
  EXPECT_EQ(OldTimerVector, (FarAddress{0, 0}));
  EXPECT_EQ(EdgeMailbox.EdgeCount, 0);
  EXPECT_EQ(EdgeMailbox.LastCounter, 0);
  EXPECT_EQ(EdgeMailbox.MeasuredPeriod, 0);
  EXPECT_EQ(EdgeMailbox.PeriodReady, 0);
  EXPECT_EQ(TickCounters.AlarmActive, 0);
  EXPECT_EQ(TickCounters.AlarmPhase, 0);
  EXPECT_EQ(TickCounters.AlarmTicks, 0);
  EXPECT_EQ(TickCounters.PttHoldActive, 0);
  EXPECT_EQ(TickCounters.PttTicks, 0);
  EXPECT_EQ(TickCounters.LptPulseActive, 0);
  EXPECT_EQ(TickCounters.LptTicks, 0);
  EXPECT_EQ(TickCounters.LptValue, 0);
  EXPECT_EQ(Countdowns.ToneHoldTicks, 0);
  EXPECT_EQ(Countdowns.GapTicks, 0);
  EXPECT_EQ(Countdowns.RepeatLockTicks, 0);
  EXPECT_EQ(RunSettings.RunMode, NoPortMode);
  // Compared with the named default, so the check follows the constant if it is changed.
  EXPECT_EQ(RunSettings.RepeatLockPeriod, DefaultRepeatLockTicks);
  EXPECT_EQ(RunSettings.PrinterEcho, 0);
  EXPECT_EQ(AsString(RunSettings.SendSequence), "");
  EXPECT_EQ(RunSettings.ConfigPresent, 0);
  EXPECT_EQ(SpinnerIndex, 0);
  EXPECT_FALSE(ConfigFile.open);
  EXPECT_FALSE(LogFile.open);
  EXPECT_FALSE(PrinterChannel.open);
}

}  // namespace
