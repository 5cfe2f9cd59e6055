/*
 * Puts the globals of the codec, hardware and program layers back to their starting values, so a
 * second run in one process inherits nothing from the first.
 */
#include "program/program_image.h"

#include "codec/sequence_assembler.h"
#include "codec/tone_classifier.h"
#include "hardware/port_config.h"
#include "hardware/serial_interrupt.h"
#include "hardware/serial_port.h"
#include "hardware/timer_tick.h"
#include "platform/exit_procedure.h"
#include "program/configuration.h"
#include "program/log_record.h"
#include "program/receive_loop.h"
#include "program/run_settings.h"

void ResetProgramImage() {
  ResetExitProcedures();

  ResetMajorityFilter();
  StartSequence();
  TextClear(LastLoggedSequence);

  PortConfig = PortSettings{};
  UartPorts = UartPortMap{};
  HardwareHooks = HardwareHookSet{};
  OldTimerVector = FarAddress{};
  EdgeMailbox = EdgeMailboxState{};
  TickCounters = TickCounterSet{};
  Countdowns = CountdownSet{};

  // The same constant initialises RunSettings at load time, so a reset and a fresh start agree on
  // NoPortMode and a lock of 36 ticks.
  RunSettings = LoadTimeRunSettings;
  SpinnerIndex = 0;
  ConfigFile = TextFile{};
  LogFile = TextFile{};
  PrinterChannel = TextFile{};
}
