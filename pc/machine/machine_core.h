#pragma once
// The machine's core: the clock and its events, the I/O bus, and interrupt delivery (the
// CPU's interrupt flag, the controllers' acknowledge, the vector table and far calls).
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pc/host/breaks.h"
#include "pc/host/trace.h"
#include "pc/machine/interrupt_acknowledge.h"
#include "pc/machine/io_bus.h"
#include "pc/machine/scheduler.h"
#include "platform/platform.h"

namespace pc {

// Code of the machine's own ROM, entered by a far call into its segment.
class RomCode {
 public:
  virtual ~RomCode() = default;
  virtual void Run(uint16_t offset) = 0;
};

// The exit code of a machine error: a wrong option, a sound file that cannot be read, an
// output (trace, sound file) that cannot be written.
constexpr int MachineErrorExit = 2;

// Thrown at a safe point of the program's foreground to end it the machine's way; the
// host then runs the program's own safe stop with this exit code.
struct MachineStop {
  int code;
};

namespace memory {
constexpr uint16_t RomSegment = 0xF000;
constexpr uint16_t ProgramSegment = 0x1000;  // where the .COM's handlers live
constexpr uint16_t ProgramHandlerBase = 0x0100;
constexpr uint16_t ProgramHandlerStride = 0x10;
constexpr int VectorCount = 256;
}  // namespace memory

class Machine {
 public:
  Machine(InterruptAcknowledge& pics, bool recordPortLog);

  // ---- clock
  uint64_t now = 0;
  Scheduler scheduler;
  // Time passes in every port access and platform call; most of them find no event due.
  void Elapse(uint64_t clocks) {
    if (scheduler.Earliest() > now + clocks && !MachineAttention.load(std::memory_order_relaxed)) {
      now += clocks;
      return;
    }
    ElapseThroughEvents(clocks);
  }
  // The CPU idles until the next event and runs it.
  void SkipToNextEvent();

  // ---- the I/O bus
  IoBus bus;
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  std::vector<PortAccess> portLog;

  // ---- interrupt delivery
  void DeliverInterrupts();
  void SetInterruptFlag(bool on);
  bool interruptFlag() const { return interruptFlag_; }
  // Hardware interrupts run so far.
  uint64_t interruptsRun() const { return interruptsRun_; }
  // A CPU that runs the program's machine code delivers the interrupts itself: from then
  // on the core calls `request` where it would deliver them, and the CPU counts each one
  // it delivers. An empty function gives delivery back to the core.
  void HandInterruptsTo(std::function<void()> request) { interruptRequest_ = std::move(request); }
  void CountInterrupt() { ++interruptsRun_; }
  FarAddress EntryOf(InterruptHandler handler);
  FarAddress Vector(uint8_t n) const { return vectors_[n]; }
  void SetVector(uint8_t n, FarAddress entry);  // traced
  void SetVectorQuietly(uint8_t n, FarAddress entry) { vectors_[n] = entry; }
  void CallFar(FarAddress entry);
  void InstallRom(RomCode& rom) { rom_ = &rom; }

  // ---- stopping the program from the machine's side
  // What the machine does when its attention is raised: looks at the host's breaks; true
  // while a break waits for the program to notice it.
  std::function<bool()> onAttention;
  // Asks for the program's safe stop with this exit code at its next safe point (the
  // foreground with interrupts on); the first request's code stands.
  void RequestStop(int exitCode);
  // A blocked host call gave way to a signal: true when that was a break, which then
  // stops the program at once (when it returns, the call fails); false to repeat it.
  bool HostCallInterrupted();
  // While the program runs, stops may be thrown; once one is taken, no other.
  void SetProgramRunning(bool running) { programRunning_ = running; }
  bool StopRequested() const { return stopCode_ >= 0; }
  // The one way a failure of the machine during the run ends it (an output that cannot be
  // written, a sound file that cannot be read, a port that refuses): one line on standard
  // error (none when `message` is empty: told already), then the program's safe stop with
  // a machine error.
  void Fail(const std::string& message);
  bool failed() const { return failed_; }
  // Called before that line, so the operator sees all that was written before it.
  std::function<void()> beforeFailureMessage;

  Trace trace;

 private:
  void ElapseThroughEvents(uint64_t clocks);
  void Attend();
  void TakeForcedStop();
  void RunInterrupt(uint8_t vector);
  void LogPortAccess(uint16_t port, uint8_t value, bool isOut);

  InterruptAcknowledge& pics_;
  const bool recordPortLog_;
  bool interruptFlag_ = true;
  std::function<void()> interruptRequest_;
  uint64_t interruptsRun_ = 0;
  FarAddress vectors_[memory::VectorCount] = {};
  std::vector<InterruptHandler> programHandlers_;
  RomCode* rom_ = nullptr;
  int interruptDepth_ = 0;
  int stopCode_ = -1;
  bool programRunning_ = false;
  bool stopTaken_ = false;
  bool failed_ = false;
  bool forcedStopTaken_ = false;
};

}  // namespace pc
