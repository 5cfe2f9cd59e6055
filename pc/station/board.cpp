/*
 * Wires the chips, BIOS, DOS and modem into one machine and passes what leaves the board on to the
 * host. Timed work runs as scheduler events: the constructor registers them, callbacks from the
 * timer and the UART move them, and each timer tick schedules its own successor.
 */
#include "pc/station/board.h"

#include <utility>


namespace pc {
namespace {
constexpr uint8_t TimerIrq = 0;
}

Board::Board(BoardHost& host, uint8_t modemIrq, DosOptions dosOptions, bool recordPortLog,
             const std::vector<std::string>& arguments)
    : machine(pics, recordPortLog),
      bios(machine, pics, pit, *this),
      dos(machine, std::move(dosOptions), arguments),
      modem(machine, uart),
      host_(host),
      modemIrq_(modemIrq) {
  // Events due at the same clock fire in the order they are added here.
  tickEvent_ = machine.scheduler.Add([this](uint64_t) {
    // Raised and dropped at once, the line gives the controller one rising edge a tick and is low
    // again for the next.
    pics.SetIrq(TimerIrq, true);
    pics.SetIrq(TimerIrq, false);
    ScheduleTick();
    host_.TimerTicked();
  });
  characterEvent_ = machine.scheduler.Add([this](uint64_t clock) { uart.CharacterEnd(clock); });
  modem.Attach(machine.scheduler);
  bios.keyboard.Attach(machine.scheduler);

  pit.onChannel0Change = [this] { ScheduleTick(); };
  pit.onWrite = [this] { host_.SpeakerWritten(); };
  speakerGate.onChange = [this] { host_.SpeakerWritten(); };
  lpt.onData = [this](uint8_t value) { host_.LptWritten(value); };
}

bool Board::MapChips(uint16_t modemBase, std::string& error) {
  IoBus& bus = machine.bus;
  // The chain stops at the first chip that cannot be mapped, so the chips after it stay off the
  // bus.
  return bus.Map(pic::MasterBase, pic::Span, pics.master, "master 8259A", error) &&
         bus.Map(pic::SlaveBase, pic::Span, pics.slave, "slave 8259A", error) &&
         bus.Map(pit::Base, pit::Span, pit, "8253 timer", error) &&
         bus.Map(speaker_gate::Port, speaker_gate::Span, speakerGate, "speaker gate", error) &&
         bus.Map(lpt::Base, lpt::Span, lpt, "parallel port", error) &&
         bus.Map(modemBase, uart::Span, uart, "modem's 8250", error);
}

bool Board::OutputsAtRest() const {
  return !speakerGate.SpeakerOn() && (uart.mcr() & uart::McrRts) == 0 && lpt.data() == 0;
}

void Board::ScheduleTick() {
  uint64_t next = pit.NextTick(machine.now);
  // With no tick to come, one scheduled earlier must go, or it would still fire.
  if (next == Never) machine.scheduler.Cancel(tickEvent_);
  else machine.scheduler.Schedule(tickEvent_, next);
}

void Board::UartIrqLine(bool high) { pics.SetIrq(modemIrq_, high); }

void Board::UartScheduleCharacterEnd(uint64_t clock) {
  // A clock already past is moved up to now.
  machine.scheduler.Schedule(characterEvent_, clock > machine.now ? clock : machine.now);
}

}  // namespace pc
