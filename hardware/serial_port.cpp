#include "hardware/serial_port.h"

#include "hardware/serial_interrupt.h"
#include "hardware/timer_tick.h"
#include "hardware/tone_generator.h"
#include "platform/exit_procedure.h"
#include "platform/lpt.h"
#include "platform/pit.h"
#include "platform/speaker.h"

HardwareHookSet HardwareHooks;

bool HardwareInstalled() { return HardwareHooks.Installed; }

void InstallHardware() {
  UartPorts = UartPortsAt(IoPort{PortConfig.IoBase});
  TickCounters.AlarmActive = 0;
  TickCounters.PttHoldActive = 0;
  TickCounters.LptPulseActive = 0;

  DisableInterrupts();
  PortOut(Pit::Control, Pit::Channel0SquareWave);
  PortOut(Pit::Channel0, 0x00);  // count 0: 65,536, the usual tick
  PortOut(Pit::Channel0, 0x00);
  OldTimerVector = GetInterruptVector(TimerTickVector);
  SetInterruptVector(TimerTickVector, HandlerEntry(TimerTickHandler));
  // Kept so that the end of the run can give the serial line's vector back as well.
  HardwareHooks.OldSerialVector = GetInterruptVector(PortConfig.IrqVector);
  SetInterruptVector(PortConfig.IrqVector, HandlerEntry(SerialInterruptHandler));
  PortOut(Pic::MasterCommand, PortConfig.MasterPriorityCommand);
  if (PortConfig.Irq == Pic::CascadeLevel)
    HardwareHooks.CascadeMaskedAtInstall = (PortIn(Pic::MasterMask) & (1u << Pic::CascadeLevel)) != 0;
  SetIrqMasked(PortConfig.Irq, false);
  if (PortConfig.Irq >= Pic::FirstSlaveIrq) PortOut(Pic::SlaveCommand, PortConfig.SlavePriorityCommand);
  PortOut(UartPorts.Lcr, static_cast<uint8_t>((PortIn(UartPorts.Lcr) & Lcr::StickParity) | Lcr::EightNoParityOneStop));
  PortOut(UartPorts.Ier, Ier::None);
  PortOut(UartPorts.Ier, Ier::ModemStatus);
  PttOff();
  StopTone();
  WriteLptData(0);
  HardwareHooks.Installed = true;
  RegisterExitProcedure(RestoreHardware);
  EnableInterrupts();
}

// Besides unhooking, every line is left at rest: a stop in the middle of an alarm, a
// transmitter hold or a send must not leave the transmitter keyed or the speaker on.
void RestoreHardware() {
  HardwareHooks.Installed = false;
  DropExitProcedure(RestoreHardware);
  DisableInterrupts();
  TickCounters.AlarmActive = 0;
  TickCounters.PttHoldActive = 0;
  TickCounters.LptPulseActive = 0;
  SetIrqMasked(PortConfig.Irq, PortConfig.Irq != Pic::CascadeLevel || HardwareHooks.CascadeMaskedAtInstall);
  SetInterruptVector(TimerTickVector, OldTimerVector);
  SetInterruptVector(PortConfig.IrqVector, HardwareHooks.OldSerialVector);
  PortOut(UartPorts.Ier, Ier::None);
  PortOut(UartPorts.Mcr, Mcr::AllOff);
  SpeakerGateOff();
  WriteLptData(0);
  PortOut(Pic::MasterCommand, Pic::PowerOnPriority);
  if (PortConfig.Irq >= Pic::FirstSlaveIrq) PortOut(Pic::SlaveCommand, Pic::PowerOnPriority);
  EnableInterrupts();
}
