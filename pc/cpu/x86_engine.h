#pragma once
// Unicorn's x86 in 16-bit real mode on the emulated memory: the registers, and runs of
// instructions that it counts and cuts at a given count, before the instruction that
// would exceed it, or before the first instruction outside the program's code.
#include <cstdint>
#include <exception>
#include <string>

#include "pc/cpu/emulated_memory.h"

struct uc_struct;

namespace pc {

struct UnicornLibrary;

namespace x86 {
constexpr uint16_t FlagCarry = 0x0001;
constexpr uint16_t FlagZero = 0x0040;
constexpr uint16_t FlagTrap = 0x0100;
constexpr uint16_t FlagInterrupt = 0x0200;
constexpr uint16_t FlagsAtStart = 0x0202;  // IF and the bit that always reads 1
constexpr uint8_t IntOpcode = 0xCD;        // INT n
constexpr uint8_t Int3Opcode = 0xCC;       // INT 3
constexpr uint8_t IretOpcode = 0xCF;
constexpr uint8_t InvalidOpcode = 0xFF;    // FF FF is no instruction: #UD
}  // namespace x86

enum class Reg { Ax, Bx, Cx, Dx, Si, Di, Bp, Sp, Esp, Ip, Flags, Cs, Ds, Es, Ss };

// What the CPU's I/O and interrupt cycles reach; called from inside a run.
class CpuBus {
 public:
  virtual uint8_t PortIn(uint16_t port) = 0;
  virtual void PortOut(uint16_t port, uint8_t value) = 0;
  // An INT instruction (IP past it) or a CPU exception (IP at the faulting instruction).
  virtual void Interrupt(uint8_t number) = 0;

 protected:
  ~CpuBus() = default;
};

class X86Engine {
 public:
  X86Engine(EmulatedMemory& memory, CpuBus& bus);
  ~X86Engine();
  X86Engine(const X86Engine&) = delete;
  X86Engine& operator=(const X86Engine&) = delete;
  // False with `error` set when Unicorn cannot be set up.
  bool Open(std::string& error);

  uint32_t Read(Reg reg) const;
  void Write(Reg reg, uint32_t value);

  // Instructions at linear addresses in [begin, end) run; reaching any other address ends
  // the run before it, with outside() set.
  void SetCode(uint32_t begin, uint32_t end) {
    codeBegin_ = begin;
    codeSize_ = end - begin;
  }
  // Instructions executed since the engine was made.
  uint64_t executed() const { return executed_; }
  // The run ends before the instruction that would make executed() exceed `count`.
  void SetLimit(uint64_t count) { limit_ = count; }
  void CutNow() { limit_ = executed_; }
  bool limitReached() const { return executed_ >= limit_; }
  // Ends the run after the current hook.
  void Stop();
  // Runs from CS:IP; false with `error` set when the engine failed. An exception thrown
  // by the bus is rethrown here, once the run has ended.
  bool Run(std::string& error);
  // The linear address outside the code that the last run reached, or -1.
  int64_t outside() const { return outside_; }

 private:
  static void OnCode(uc_struct* uc, uint64_t address, uint32_t size, void* self);
  static void OnInterrupt(uc_struct* uc, uint32_t number, void* self);
  static uint32_t OnIn(uc_struct* uc, uint32_t port, int size, void* self);
  static void OnOut(uc_struct* uc, uint32_t port, int size, uint32_t value, void* self);
  void Keep(std::exception_ptr failure);

  EmulatedMemory& memory_;
  CpuBus& bus_;
  const UnicornLibrary* lib_ = nullptr;
  uc_struct* uc_ = nullptr;
  uint64_t executed_ = 0;
  uint64_t limit_ = 0;
  uint32_t codeBegin_ = 0, codeSize_ = 0;
  int64_t outside_ = -1;
  std::exception_ptr failure_;
};

}  // namespace pc
