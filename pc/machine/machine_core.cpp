#include "pc/machine/machine_core.h"

#include <cstdio>

#include "pc/machine/cost_table.h"

namespace pc {

Machine::Machine(InterruptAcknowledge& pics, bool recordPortLog) : pics_(pics), recordPortLog_(recordPortLog) {}

void Machine::RequestStop(int exitCode) {
  if (stopCode_ < 0) stopCode_ = exitCode;
  MachineAttention.store(true);
}

void Machine::Fail(const std::string& message) {
  if (!message.empty()) {
    if (beforeFailureMessage) beforeFailureMessage();
    std::fprintf(stderr, "veska: %s\n", message.c_str());
  }
  failed_ = true;
  RequestStop(MachineErrorExit);
}

// A stop forced from another thread is a failure that thread has told already.
void Machine::TakeForcedStop() {
  if (!StopForced.load(std::memory_order_relaxed) || forcedStopTaken_) return;
  forcedStopTaken_ = true;
  Fail("");
}

void Machine::Attend() {
  MachineAttention.store(false);
  TakeForcedStop();
  if (onAttention) onAttention();
  if (stopCode_ < 0 || stopTaken_) return;
  MachineAttention.store(true);  // until the stop is taken
  // Only between two foreground instructions: never inside a handler, never in a sequence
  // that the program runs with interrupts off.
  if (programRunning_ && interruptFlag_ && interruptDepth_ == 0) {
    stopTaken_ = true;
    MachineAttention.store(false);
    throw MachineStop{stopCode_};
  }
}

bool Machine::HostCallInterrupted() {
  TakeForcedStop();
  const bool breakWaiting = onAttention && onAttention();
  if (!breakWaiting && !StopRequested()) return false;
  // The program cannot come to its key test while the call blocks: stop it here.
  if (breakWaiting) RequestStop(0);
  Attend();
  return true;
}

void Machine::ElapseThroughEvents(uint64_t clocks) {
  if (MachineAttention.load(std::memory_order_relaxed)) Attend();
  uint64_t target = now + clocks;
  Scheduler::EventId event;
  uint64_t clock;
  while (scheduler.TakeDue(target, event, clock)) {
    if (clock > now) now = clock;
    scheduler.Fire(event, clock);
    DeliverInterrupts();
  }
  if (target > now) now = target;
}

void Machine::SkipToNextEvent() {
  const uint64_t next = scheduler.Earliest();
  if (next == Never) return;
  if (next > now) now = next;
  Elapse(0);
}

void Machine::SetInterruptFlag(bool on) {
  interruptFlag_ = on;
  if (!on) return;
  DeliverInterrupts();
  // A loop that does all its port accesses with interrupts off comes here between them.
  if (MachineAttention.load(std::memory_order_relaxed)) Attend();
}

void Machine::DeliverInterrupts() {
  if (interruptRequest_) {
    interruptRequest_();
    return;
  }
  while (interruptFlag_) {
    int vector = pics_.AcknowledgePending();
    if (vector < 0) return;
    RunInterrupt(static_cast<uint8_t>(vector));
  }
}

// Entered with interrupts off; the IRET puts the flags back as they were.
void Machine::RunInterrupt(uint8_t vector) {
  bool flagBefore = interruptFlag_;
  interruptFlag_ = false;
  ++interruptsRun_;
  ++interruptDepth_;
  Elapse(cost::InterruptEntry);
  CallFar(vectors_[vector]);
  Elapse(cost::InterruptReturn);
  --interruptDepth_;
  interruptFlag_ = flagBefore;
}

FarAddress Machine::EntryOf(InterruptHandler handler) {
  for (size_t i = 0; i < programHandlers_.size(); ++i)
    if (programHandlers_[i] == handler)
      return FarAddress{static_cast<uint16_t>(memory::ProgramHandlerBase + i * memory::ProgramHandlerStride),
                        memory::ProgramSegment};
  programHandlers_.push_back(handler);
  return EntryOf(handler);
}

void Machine::SetVector(uint8_t n, FarAddress entry) {
  vectors_[n] = entry;
  trace.Line(now, "VECTOR %02X %04X:%04X", n, entry.segment, entry.offset);
}

void Machine::CallFar(FarAddress entry) {
  if (entry.segment == memory::ProgramSegment) {
    size_t index = (entry.offset - memory::ProgramHandlerBase) / memory::ProgramHandlerStride;
    if (index < programHandlers_.size()) programHandlers_[index]();
    return;
  }
  if (entry.segment == memory::RomSegment && rom_) rom_->Run(entry.offset);
}

// Kept out of line: the port accesses run for every DSR edge, and the log is for tests.
[[gnu::noinline]] void Machine::LogPortAccess(uint16_t port, uint8_t value, bool isOut) {
  portLog.push_back(PortAccess{now, port, value, isOut});
}

uint8_t Machine::In(uint16_t port) {
  const uint8_t value = bus.Read(port, now);
  if (recordPortLog_) LogPortAccess(port, value, false);
  Elapse(cost::PortAccess);
  return value;
}

void Machine::Out(uint16_t port, uint8_t value) {
  if (recordPortLog_) LogPortAccess(port, value, true);
  bus.Write(port, value, now);
  Elapse(cost::PortAccess);
  DeliverInterrupts();
}

}  // namespace pc
