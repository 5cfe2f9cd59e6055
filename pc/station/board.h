#pragma once
// The AT's board: the machine's core, the chips on its bus and interrupt lines, the BIOS,
// DOS and the HamComm modem. What reaches the world beyond the board (the UART's lines,
// the speaker, the parallel port, the keys) goes to its host.
#include <cstdint>
#include <string>
#include <vector>

#include "pc/bios/bios.h"
#include "pc/chips/parallel_port.h"
#include "pc/chips/pic8259.h"
#include "pc/chips/pit8253.h"
#include "pc/chips/speaker_gate.h"
#include "pc/chips/uart8250.h"
#include "pc/dos/dos_services.h"
#include "pc/machine/machine_core.h"
#include "pc/modem/modem.h"

namespace pc {

class BoardHost {
 public:
  // After every timer tick, once the next one is scheduled.
  virtual void TimerTicked() = 0;
  // TxD changes level at a fractional clock: true is mark (idle), false space.
  virtual void TxdChanged(double clock, bool mark) = 0;
  virtual void ModemControlChanged(uint8_t oldMcr, uint8_t newMcr) = 0;
  virtual void DivisorSet(uint16_t divisor) = 0;
  // The speaker gate or timer channel 2 was written.
  virtual void SpeakerWritten() = 0;
  virtual void LptWritten(uint8_t value) = 0;
  // The BIOS's keyboard services (see KeyboardHost).
  virtual void PollKeys() = 0;
  virtual void Idle() = 0;

 protected:
  ~BoardHost() = default;
};

class Board final : private UartHost, private KeyboardHost {
 public:
  Board(BoardHost& host, uint8_t modemIrq, DosOptions dosOptions, bool recordPortLog,
        const std::vector<std::string>& arguments);
  // The BIOS's power-on: tells the host of the chips it sets, so the host must be built.
  void PowerOn() { bios.PowerOn(); }
  // Maps the chips onto the bus, the modem's 8250 at `modemBase`; false with `error` set
  // (one line) when two chips would overlap.
  bool MapChips(uint16_t modemBase, std::string& error);
  // Nothing timed is running: no alarm on the speaker, no hold or send on RTS, no pulse
  // on the data lines.
  bool OutputsAtRest() const;
  bool SpeakerOn() const { return speakerGate.SpeakerOn(); }
  uint32_t SpeakerDivisor() const { return pit.SpeakerDivisor(); }

  // The chips come first: the machine, the BIOS and the modem are built on them.
  InterruptControllers pics;
  Pit8253 pit;
  Uart8250 uart{*this};
  SpeakerGate speakerGate;
  ParallelPort lpt;

  Machine machine;
  Bios bios;
  DosServices dos;
  Modem modem;

 private:
  // UartHost
  void UartIrqLine(bool high) override;
  void UartTxd(double clock, bool mark) override { host_.TxdChanged(clock, mark); }
  void UartModemControl(uint8_t oldMcr, uint8_t newMcr) override { host_.ModemControlChanged(oldMcr, newMcr); }
  void UartDivisor(uint16_t divisor) override { host_.DivisorSet(divisor); }
  void UartScheduleCharacterEnd(uint64_t clock) override;
  // KeyboardHost
  void PollKeys() override { host_.PollKeys(); }
  void Idle() override { host_.Idle(); }

  void ScheduleTick();

  BoardHost& host_;
  const uint8_t modemIrq_;
  Scheduler::EventId tickEvent_ = 0, characterEvent_ = 0;
};

}  // namespace pc
