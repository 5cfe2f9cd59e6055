// The virtual PC's core: the clock and its events, the port bus, interrupt delivery,
// the vector table and the BIOS's own handlers.
#include "pc/machine/machine_state.h"

#include <cstdio>

#include "program/main_sequence.h"
#include "pc/machine/cost_table.h"

namespace pc {

Machine* TheMachine = nullptr;
std::atomic<int> PendingBreaks{0};

namespace {
namespace Port {
constexpr uint16_t MasterPic = 0x20, SlavePic = 0xA0, Pit = 0x40, PitLast = 0x43, SpeakerGate = 0x61;
constexpr uint16_t LptData = 0x378;
constexpr uint16_t UartSpan = 8;
}  // namespace Port
constexpr uint8_t SpeakerBits = 0x03;
constexpr uint8_t EndOfInterrupt = 0x20;
}  // namespace

// Books one tick ahead; Fire calls this again after each tick, and Out does when a PIT write
// returns true, which rebooks the tick from the new setting.
void Machine::ScheduleTick() {
  uint64_t next = pit.NextTick(now);
  if (next == Never) scheduler_.Cancel(EventSource::TimerTick);
  else scheduler_.Schedule(EventSource::TimerTick, next);
}

// The target is fixed before any event runs, and handlers let time pass through nested calls. With
// now at 100 and 10 clocks to pass, an event at 105 whose handler takes 20 leaves now at 125,
// beyond the target of 110; the last test then keeps the clock from going back.
void Machine::ElapseThroughEvents(uint64_t clocks) {
  uint64_t target = now + clocks;
  EventSource source;
  uint64_t clock;
  while (scheduler_.TakeDue(target, source, clock)) {
    // An earlier handler may have run past this event's clock. Time stays where it is, but Fire
    // still gets the clock the event was due at.
    if (clock > now) now = clock;
    Fire(source, clock);
    DeliverInterrupts();
  }
  if (target > now) now = target;
}

void Machine::Fire(EventSource source, uint64_t clock) {
  switch (source) {
    case EventSource::TimerTick:
      // The line is pulsed, high and then low, so that the next tick can raise it again.
      pic.SetIrq(0, true);
      pic.SetIrq(0, false);
      ScheduleTick();
      break;
    case EventSource::UartCharacter:
      uart.CharacterEnd(clock);
      break;
    case EventSource::ModemEdge:
      ModemEdge();
      break;
    case EventSource::AudioRefill:
      ModemRefill();
      break;
    case EventSource::KeyArrival: {
      // The map is sorted by clock, so the first entry is the one due. One key moves per event,
      // and the next is booked even if its clock has already been reached.
      auto first = timedKeys_.begin();
      keys_.push_back(first->second);
      timedKeys_.erase(first);
      if (!timedKeys_.empty()) scheduler_.Schedule(EventSource::KeyArrival, timedKeys_.begin()->first);
      break;
    }
    case EventSource::Count:
      break;
  }
}

void Machine::SetInterruptFlag(bool on) {
  interruptFlag_ = on;
  if (on) DeliverInterrupts();
}

// With the flag off, requests stay unacknowledged in the controllers. RunInterrupt restores the
// flag, so the loop goes on until no request is pending.
void Machine::DeliverInterrupts() {
  while (interruptFlag_) {
    int vector = pic.AcknowledgePending();
    if (vector < 0) return;
    RunInterrupt(static_cast<uint8_t>(vector));
  }
}

// Entered with interrupts off; the IRET puts the flags back as they were.
void Machine::RunInterrupt(uint8_t vector) {
  bool flagBefore = interruptFlag_;
  // Events that come due while the handler runs cannot nest another interrupt unless the handler
  // turns the flag on itself.
  interruptFlag_ = false;
  ++interruptsSinceKeyTest_;
  Elapse(cost::InterruptEntry);
  CallFar(vectors_[vector]);
  Elapse(cost::InterruptReturn);
  interruptFlag_ = flagBefore;
}

// Gives each handler a made-up address that CallFar turns back into its index: the third one gets
// 1000:0120, and (120h - 100h) / 10h is 2 again. A known handler keeps its address; a new one is
// appended and found by the second call.
FarAddress Machine::EntryOf(InterruptHandler handler) {
  for (size_t i = 0; i < programHandlers_.size(); ++i)
    if (programHandlers_[i] == handler)
      return FarAddress{static_cast<uint16_t>(bios::ProgramHandlerBase + i * bios::ProgramHandlerStride), bios::ProgramSegment};
  programHandlers_.push_back(handler);
  return EntryOf(handler);
}

void Machine::SetVector(uint8_t n, FarAddress entry) {
  vectors_[n] = entry;
  trace_.Line(now, "VECTOR %02X %04X:%04X", n, entry.segment, entry.offset);
}

void Machine::CallFar(FarAddress entry) {
  if (entry.segment == bios::ProgramSegment) {
    size_t index = (entry.offset - bios::ProgramHandlerBase) / bios::ProgramHandlerStride;
    if (index < programHandlers_.size()) programHandlers_[index]();
    return;
  }
  if (entry.segment == bios::Segment) BiosHandler(entry.offset);
}

void Machine::BiosHandler(uint16_t offset) {
  if (offset == bios::TimerTickOffset) {
    ++biosTicks;  // 0040:006C
    Elapse(cost::PortAccess * 8);
    pic.master.Write(0, EndOfInterrupt);
    return;
  }
  // The offset carries the vector: E074h stands for 74h. Slave requests reach the CPU through the
  // master, so from vector 70h up both chips need the EOI. Other offsets, such as DummyOffset, do
  // nothing.
  if (offset >= bios::HardwareDefaultBase && offset < bios::DummyOffset) {
    uint8_t vector = static_cast<uint8_t>(offset - bios::HardwareDefaultBase);
    if (vector >= bios::FirstSlaveVector) pic.slave.Write(0, EndOfInterrupt);
    pic.master.Write(0, EndOfInterrupt);
  }
}

// Kept out of line: the port accesses run for every DSR edge, and the log is for tests.
[[gnu::noinline]] void Machine::LogPortAccess(uint16_t port, uint8_t value, bool isOut) {
  portLog.push_back(PortAccess{now, port, value, isOut});
}

uint8_t Machine::In(uint16_t port) {
  uint8_t value = 0xFF;  // nobody answers: the bus floats high
  uint16_t uartBase = options.modemBase;
  if (port >= uartBase && port < uartBase + Port::UartSpan) value = uart.Read(port - uartBase, now);
  else if ((port & 0xFFFE) == Port::MasterPic) value = pic.master.Read(port & 1);
  else if ((port & 0xFFFE) == Port::SlavePic) value = pic.slave.Read(port & 1);
  else if (port >= Port::Pit && port <= Port::PitLast) value = pit.Read(port - Port::Pit, now);
  else if (port == Port::SpeakerGate) value = port61;
  else if (port == Port::LptData) value = lptData;
  // Logged before time passes, so the entry bears the clock at which the port was read.
  if (options.recordPortLog) LogPortAccess(port, value, false);
  Elapse(cost::PortAccess);
  return value;
}

void Machine::Out(uint16_t port, uint8_t value) {
  if (options.recordPortLog) LogPortAccess(port, value, true);
  uint16_t uartBase = options.modemBase;
  if (port >= uartBase && port < uartBase + Port::UartSpan) {
    uart.Write(port - uartBase, value, now);
  } else if ((port & 0xFFFE) == Port::MasterPic) {
    pic.master.Write(port & 1, value);
  } else if ((port & 0xFFFE) == Port::SlavePic) {
    pic.slave.Write(port & 1, value);
    // A write to the slave may change the request it passes on, so the master's input has to
    // follow.
    pic.SlaveOutputChanged();
  } else if (port >= Port::Pit && port <= Port::PitLast) {
    if (pit.Write(port - Port::Pit, value, now)) ScheduleTick();
    SpeakerChanged();
  } else if (port == Port::SpeakerGate) {
    port61 = value;
    SpeakerChanged();
  } else if (port == Port::LptData) {
    lptData = value;
    trace_.Line(now, "LPT %02X", value);
  }
  Elapse(cost::PortAccess);
  // Elapse delivers interrupts only when it goes through events, so a request that this write has
  // just let through is taken here.
  DeliverInterrupts();
}

void Machine::UartIrqLine(bool high) { pic.SetIrq(options.modemIrq, high); }

void Machine::UartScheduleCharacterEnd(uint64_t clock) {
  // Fire hands the UART an event clock that may lie behind now, so an end it asks for may be past
  // too; it is then booked for now.
  scheduler_.Schedule(EventSource::UartCharacter, clock > now ? clock : now);
}

void Machine::UartModemControl(uint8_t oldMcr, uint8_t newMcr) {
  if ((oldMcr ^ newMcr) & uart::McrRts) trace_.Line(now, "RTS %s", (newMcr & uart::McrRts) ? "on" : "off");
  if ((oldMcr ^ newMcr) & uart::McrDtr) trace_.Line(now, "DTR %s", (newMcr & uart::McrDtr) ? "on" : "off");
}

void Machine::UartDivisor(uint16_t divisor) { trace_.Line(now, "DIVISOR %u", divisor); }

void Machine::PushKeyAt(uint64_t clock, uint16_t key) {
  timedKeys_.emplace(clock, key);
  // The new key may precede those waiting: with one booked for 500, a key for 300 moves the event
  // to 300.
  scheduler_.Schedule(EventSource::KeyArrival, timedKeys_.begin()->first);
}

bool Machine::KeyWaiting() {
  Elapse(cost::BiosKeyboard);
  PollHost();
  // A pass of the receive loop that saw no interrupt changes nothing: jump to the next event.
  if (keys_.empty() && interruptsSinceKeyTest_ == 0 && interruptFlag_) FastForward();
  // Cleared after the jump, so that the next call counts just the interrupts run since this one.
  interruptsSinceKeyTest_ = 0;
  return !keys_.empty();
}

uint16_t Machine::ReadKey() {
  Elapse(cost::BiosKeyboard);
  while (keys_.empty()) {
    PollHost();
    // Polling the host may have brought a key; testing again here avoids jumping ahead in time
    // when one is already there.
    if (!keys_.empty()) break;
    FastForward();
  }
  uint16_t key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace pc
