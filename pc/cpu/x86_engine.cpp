/*
 * Wraps one Unicorn instance in 16-bit mode that works on the emulated memory. Open must succeed
 * before registers are touched or Run is called. The static hooks get the engine as `self` and
 * pass interrupts and port accesses on to the CpuBus, while OnCode counts instructions and decides
 * where a run stops. An exception from the bus is held in failure_ and rethrown by Run, so it
 * never unwinds through the C library.
 */
#include "pc/cpu/x86_engine.h"

#include "pc/cpu/unicorn_library.h"

namespace pc {
namespace {
// A run ends on its own only at an address that is never reached: past the megabyte.
constexpr uint64_t NoEndAddress = real_mode::MemoryBytes;

int UnicornRegister(Reg reg) {
  switch (reg) {
    case Reg::Ax: return UC_X86_REG_AX;
    case Reg::Bx: return UC_X86_REG_BX;
    case Reg::Cx: return UC_X86_REG_CX;
    case Reg::Dx: return UC_X86_REG_DX;
    case Reg::Si: return UC_X86_REG_SI;
    case Reg::Di: return UC_X86_REG_DI;
    case Reg::Bp: return UC_X86_REG_BP;
    case Reg::Sp: return UC_X86_REG_SP;
    case Reg::Esp: return UC_X86_REG_ESP;
    case Reg::Ip: return UC_X86_REG_IP;
    case Reg::Flags: return UC_X86_REG_EFLAGS;
    case Reg::Cs: return UC_X86_REG_CS;
    case Reg::Ds: return UC_X86_REG_DS;
    case Reg::Es: return UC_X86_REG_ES;
    case Reg::Ss: return UC_X86_REG_SS;
  }
  return UC_X86_REG_INVALID;
}
}  // namespace

X86Engine::X86Engine(EmulatedMemory& memory, CpuBus& bus) : memory_(memory), bus_(bus) {}

X86Engine::~X86Engine() {
  if (uc_) lib_->close(uc_);
}

bool X86Engine::Open(std::string& error) {
  lib_ = OpenUnicorn(error);
  if (!lib_) return false;
  uc_err err = lib_->open(UC_ARCH_X86, UC_MODE_16, &uc_);
  // Unicorn uses this buffer in place, without a copy, so the memory must outlive the engine.
  if (err == UC_ERR_OK) err = lib_->memMapPtr(uc_, 0, real_mode::MemoryBytes, UC_PROT_ALL, memory_.data());
  uc_hook hook;
  // A begin of 1 above an end of 0 makes a hook cover all addresses.
  if (err == UC_ERR_OK) err = lib_->hookAdd(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&OnCode), this, 1, 0);
  if (err == UC_ERR_OK) err = lib_->hookAdd(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&OnInterrupt), this, 1, 0);
  if (err == UC_ERR_OK)
    err = lib_->hookAdd(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&OnIn), this, 1, 0, UC_X86_INS_IN);
  if (err == UC_ERR_OK)
    err = lib_->hookAdd(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&OnOut), this, 1, 0, UC_X86_INS_OUT);
  if (err != UC_ERR_OK) {
    error = std::string("the x86 emulator (Unicorn) cannot start: ") + lib_->strerror(err);
    return false;
  }
  return true;
}

uint32_t X86Engine::Read(Reg reg) const {
  // Unicorn fills only two bytes for a 16-bit register, so the zero start defines the upper half.
  uint32_t value = 0;
  lib_->regRead(uc_, UnicornRegister(reg), &value);
  return value;
}

void X86Engine::Write(Reg reg, uint32_t value) { lib_->regWrite(uc_, UnicornRegister(reg), &value); }

void X86Engine::Stop() { lib_->emuStop(uc_); }

bool X86Engine::Run(std::string& error) {
  outside_ = -1;
  const uint32_t begin = real_mode::Linear(static_cast<uint16_t>(Read(Reg::Cs)), static_cast<uint16_t>(Read(Reg::Ip)));
  uc_err err = lib_->emuStart(uc_, begin, NoEndAddress, 0, 0);
  // Looked at before `err`, since a held exception is the real reason for the stop. It is cleared
  // first so that the next Run does not throw it again.
  if (failure_) {
    std::exception_ptr failure = failure_;
    failure_ = nullptr;
    std::rethrow_exception(failure);
  }
  if (err != UC_ERR_OK) {
    error = lib_->strerror(err);
    return false;
  }
  return true;
}

// Keeps the first exception only, and sets the cut as well as stopping, so no further instruction
// is counted.
void X86Engine::Keep(std::exception_ptr failure) {
  if (!failure_) failure_ = failure;
  CutNow();
  Stop();
}

// Called before every instruction: the cut comes before the instruction, never in it.
void X86Engine::OnCode(uc_struct* uc, uint64_t address, uint32_t, void* self) {
  X86Engine& e = *static_cast<X86Engine*>(self);
  // One unsigned comparison covers both ends, as an address below the start wraps to a huge value.
  // It precedes the limit test, so an entry reached just as the limit runs out is still reported.
  if (address - e.codeBegin_ >= e.codeSize_) {
    e.outside_ = static_cast<int64_t>(address);
    e.lib_->emuStop(uc);
    return;
  }
  // The instruction is not counted here, as it has not run; the next Run starts with it.
  if (e.executed_ >= e.limit_) {
    e.lib_->emuStop(uc);
    return;
  }
  ++e.executed_;
}

void X86Engine::OnInterrupt(uc_struct*, uint32_t number, void* self) {
  X86Engine& e = *static_cast<X86Engine*>(self);
  try {
    e.bus_.Interrupt(static_cast<uint8_t>(number));
  } catch (...) {
    e.Keep(std::current_exception());
  }
}

// A word or double word access reaches the bus as bytes at consecutive ports, as on an
// 8-bit card.
uint32_t X86Engine::OnIn(uc_struct*, uint32_t port, int size, void* self) {
  X86Engine& e = *static_cast<X86Engine*>(self);
  uint32_t value = 0;
  try {
    // The lowest port gives the lowest byte: a word read that finds 34h and then 12h yields 1234h.
    for (int i = 0; i < size; ++i) value |= static_cast<uint32_t>(e.bus_.PortIn(static_cast<uint16_t>(port + i))) << (8 * i);
  } catch (...) {
    e.Keep(std::current_exception());
  }
  return value;
}

void X86Engine::OnOut(uc_struct*, uint32_t port, int size, uint32_t value, void* self) {
  X86Engine& e = *static_cast<X86Engine*>(self);
  try {
    // The low byte goes out first, to the lowest port.
    for (int i = 0; i < size; ++i) e.bus_.PortOut(static_cast<uint16_t>(port + i), static_cast<uint8_t>(value >> (8 * i)));
  } catch (...) {
    e.Keep(std::current_exception());
  }
}

}  // namespace pc
