#pragma once
// The real .COM on an emulated 386: its instructions give the virtual time (a fixed
// number of them per timer clock), each run of them is cut where the next machine event
// is due, hardware interrupts are delivered between two instructions when IF is set and
// the controllers pass one (FLAGS, CS and IP pushed, the vector read from the emulated
// table), IN and OUT reach the machine's I/O bus, and the BIOS and DOS entries are served
// by the board's BIOS and DOS services. A CPU exception, an unknown BIOS or DOS function
// or a jump to where no code is ends the run as a machine error naming the address.
#include <cstdint>
#include <string>
#include <vector>

#include "pc/bios/bios.h"
#include "pc/chips/pic8259.h"
#include "pc/cpu/bios_calls.h"
#include "pc/cpu/call_registers.h"
#include "pc/cpu/com_program.h"
#include "pc/cpu/dos_calls.h"
#include "pc/cpu/emulated_memory.h"
#include "pc/cpu/firmware_entries.h"
#include "pc/cpu/x86_engine.h"
#include "pc/dos/dos_services.h"
#include "pc/machine/machine_core.h"

namespace pc {

// A 386 of the time runs a few million instructions a second: 8 per timer clock are 9.5
// million, at which the serial handler latches the counter at a constant delay after the
// edge's interrupt.
constexpr uint32_t DefaultInstructionsPerClock = 8;

class ProgramCpu final : private CpuBus {
 public:
  ProgramCpu(Machine& machine, InterruptControllers& pics, Bios& bios, DosServices& dos, DosCallNotes& notes,
             uint32_t instructionsPerClock);
  // Sets up the CPU and loads the .COM with the command tail of `words`; false with
  // `error` set (one line).
  bool Load(const std::string& path, const std::vector<std::string>& words, std::string& error);
  // Runs the program until it exits; returns its exit code, or the machine error's.
  int Run();
  uint64_t instructions() const { return engine_.executed(); }

 private:
  // CpuBus
  uint8_t PortIn(uint16_t port) override;
  void PortOut(uint16_t port, uint8_t value) override;
  void Interrupt(uint8_t number) override;

  // Turns the instructions run into clocks (events due fire), and sets where the run is
  // cut: at the next event, or at once when the machine asked for it.
  void Reckon();
  void Step();
  void TakeMachineStop();
  void DeliverInterrupt();
  void ServeEntry(uint32_t linear);
  void ServeDirectly(uint8_t vector);
  // Serves a BIOS or DOS call; false when the call must be made again (a key awaited).
  bool Serve(FirmwareEntry entry, CallRegisters& r);
  void EnterInterrupt(uint8_t vector, uint16_t returnIp);
  void JumpTo(FarAddress entry);
  void Push(uint16_t value);
  uint16_t Pop();
  // The IRET that ends an entry, with `flags` instead of the pushed ones when given.
  void Return(const uint16_t* flags = nullptr);
  CallRegisters Registers() const;
  void SetRegisters(const CallRegisters& r);
  std::string Here() const;
  void Fault(const std::string& what);
  void End(int code);

  Machine& machine_;
  InterruptControllers& pics_;
  Bios& bios_;
  EmulatedMemory memory_;
  X86Engine engine_;
  ComProgram program_;
  BiosCalls biosCalls_;
  DosCalls dosCalls_;
  const uint32_t instructionsPerClock_;

  uint64_t accounted_ = 0;  // instructions turned into clocks so far
  uint64_t fraction_ = 0;   // instructions run towards the next clock
  bool cut_ = false;        // the machine asked the run to stop before the next instruction
  uint64_t runEnd_ = Never; // the run's own end (one instruction while a request waits for IF)
  int softInterrupt_ = -1;  // an INT to take through the vector table between two runs
  bool callAgain_ = false;  // the INT just served must run again (a key awaited)
  uint64_t stopAskedAt_ = Never;
  bool ended_ = false;
  int exitCode_ = 0;
};

}  // namespace pc
