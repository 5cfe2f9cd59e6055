#include "hardware/serial_port.h"

#include "platform/pit.h"
#include "hardware/serial_interrupt.h"
#include "hardware/timer_tick.h"
#include "hardware/tone_generator.h"

PortSettings PortConfig;
UartPortMap UartPorts;

namespace {
bool installed = false;
FarAddress oldSerialVector;

void SetLineMasked(bool masked) {
  IoPort maskPort = PortConfig.Irq < Pic::FirstSlaveIrq ? Pic::MasterMask : Pic::SlaveMask;
  uint8_t bit = static_cast<uint8_t>(1u << (PortConfig.Irq & 7));
  uint8_t mask = PortIn(maskPort);
  PortOut(maskPort, masked ? static_cast<uint8_t>(mask | bit) : static_cast<uint8_t>(mask & ~bit));
}
}  // namespace

bool HardwareInstalled() { return installed; }

void PttOn() { PortOut(UartPorts.Mcr, Mcr::TransmitterKeyed); }
void PttOff() { PortOut(UartPorts.Mcr, Mcr::TransmitterReleased); }

void InstallHardware() {
  IoPort base{PortConfig.IoBase};
  UartPorts = UartPortMap{base + UartOffset::Thr, base + UartOffset::Rbr, base + UartOffset::Dll,
                          base + UartOffset::Dlm, base + UartOffset::Ier, base + UartOffset::Iir,
                          base + UartOffset::Lcr, base + UartOffset::Mcr, base + UartOffset::Lsr,
                          base + UartOffset::Msr};
  AlarmActive = 0;
  PttHoldActive = 0;
  LptPulseActive = 0;

  DisableInterrupts();
  PortOut(Pit::Control, Pit::Channel0SquareWave);
  PortOut(Pit::Channel0, 0x00);  // count 0: 65,536, the usual tick
  PortOut(Pit::Channel0, 0x00);
  OldTimerVector = GetInterruptVector(TimerTickVector);
  SetInterruptVector(TimerTickVector, HandlerEntry(TimerTickHandler));
  // Kept so that the end of the run can give the serial line's vector back as well.
  oldSerialVector = GetInterruptVector(PortConfig.IrqVector);
  SetInterruptVector(PortConfig.IrqVector, HandlerEntry(SerialInterruptHandler));
  PortOut(Pic::MasterCommand, PortConfig.MasterPriorityCommand);
  SetLineMasked(false);
  if (PortConfig.Irq >= Pic::FirstSlaveIrq) PortOut(Pic::SlaveCommand, PortConfig.SlavePriorityCommand);
  PortOut(UartPorts.Lcr, static_cast<uint8_t>((PortIn(UartPorts.Lcr) & Lcr::StickParity) | Lcr::EightNoParityOneStop));
  PortOut(UartPorts.Ier, Ier::None);
  PortOut(UartPorts.Ier, Ier::ModemStatus);
  PttOff();
  StopTone();
  WriteLptData(0);
  installed = true;
  EnableInterrupts();
}

// Besides unhooking, every line is left at rest: a stop in the middle of an alarm, a
// transmitter hold or a send must not leave the transmitter keyed or the speaker on.
void RestoreHardware() {
  installed = false;
  DisableInterrupts();
  AlarmActive = 0;
  PttHoldActive = 0;
  LptPulseActive = 0;
  SetLineMasked(true);
  SetInterruptVector(TimerTickVector, OldTimerVector);
  SetInterruptVector(PortConfig.IrqVector, oldSerialVector);
  PortOut(UartPorts.Ier, Ier::None);
  PortOut(UartPorts.Mcr, Mcr::AllOff);
  PortOut(SpeakerGate::Port, static_cast<uint8_t>(PortIn(SpeakerGate::Port) & ~SpeakerGate::SpeakerOn));
  WriteLptData(0);
  PortOut(Pic::MasterCommand, Pic::PowerOnPriority);
  if (PortConfig.Irq >= Pic::FirstSlaveIrq) PortOut(Pic::SlaveCommand, Pic::PowerOnPriority);
  EnableInterrupts();
}
