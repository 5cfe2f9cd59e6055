/*
 * Drives the emulated CPU in short runs, each prepared and followed up by Step. Between runs Step
 * settles the clock, takes stop requests and enters interrupts; after a run it serves the firmware
 * entry the CPU reached, if any. During a run the engine calls back through Interrupt, PortIn and
 * PortOut, which bring the clock up to date before acting. Callbacks leave work for Step in cut_,
 * softInterrupt_, callAgain_ and ended_, and Reckon cuts the run while one of them is set. Load
 * must succeed before Run is called.
 */
#include "pc/cpu/program_cpu.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "pc/machine/cost_table.h"
#include "platform/pit.h"

namespace pc {
namespace {
// Instructions in one run at most, so the machine's attention is looked at now and then.
constexpr uint64_t LongestRun = uint64_t{1} << 20;
constexpr uint16_t CtrlCKey = 0x2E03;
// A stop that the machine asks for reaches the program as a break, and the program stops
// the safe way; one it has not taken within this time ends the run where it is.
constexpr uint64_t StopGrace = 4 * Pit::ClockHz;
constexpr uint16_t IntBytes = 2;
constexpr uint32_t FlagsWord = 4;  // FLAGS above IP and CS in an interrupt's frame
constexpr uint32_t UpperFlags = 0xFFFF0000;

std::string Hex(unsigned value, int digits) {
  char text[12];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}
}  // namespace

ProgramCpu::ProgramCpu(Machine& machine, InterruptControllers& pics, Bios& bios, DosServices& dos,
                       DosCallNotes& notes, uint32_t instructionsPerClock)
    : machine_(machine),
      pics_(pics),
      bios_(bios),
      engine_(memory_, *this),
      biosCalls_(machine, bios, memory_),
      dosCalls_(machine, dos, notes, memory_, program_),
      instructionsPerClock_(instructionsPerClock) {}

bool ProgramCpu::Load(const std::string& path, const std::vector<std::string>& words, std::string& error) {
  if (!engine_.Open(error)) return false;
  InstallFirmware(machine_, memory_);
  biosCalls_.PowerOn();
  if (!program_.Load(path, words, memory::ProgramSegment, memory_, engine_, error)) return false;
  // Code outside this range stops the engine, which is how a jump to a firmware entry is noticed.
  engine_.SetCode(program_.imageBegin(), program_.imageEnd());
  return true;
}

int ProgramCpu::Run() {
  machine_.HandInterruptsTo([this] {
    if (pics_.master.PendingLevel() >= 0) {
      // The flag is needed besides CutNow, because a later Reckon in the same run would otherwise
      // set a new limit and lift the cut.
      cut_ = true;
      engine_.CutNow();
    }
  });
  while (!ended_) {
    try {
      Step();
    } catch (const std::exception& e) {
      // Exceptions thrown inside the engine's callbacks arrive here too, rethrown by its Run, and
      // end the program as a machine error.
      Fault(e.what());
    }
  }
  // The callback holds `this`, so it is removed before this object can go away.
  machine_.HandInterruptsTo(nullptr);
  return exitCode_;
}

// Whole clocks are passed on and the remainder is kept. At 8 instructions per clock, 15 new ones
// and a fraction of 3 make 18: 2 clocks elapse and 2 instructions carry over. With the next event
// 10 clocks away, the room is then 10 * 8 - 2 = 78 instructions.
void ProgramCpu::Reckon() {
  const uint64_t run = engine_.executed() - accounted_ + fraction_;
  accounted_ = engine_.executed();
  fraction_ = run % instructionsPerClock_;
  machine_.Elapse(run / instructionsPerClock_);
  // Tested after Elapse, since an event fired there may have raised an interrupt and set cut_.
  if (cut_ || softInterrupt_ >= 0 || callAgain_ || ended_) {
    engine_.CutNow();
    return;
  }
  const uint64_t next = machine_.scheduler.Earliest();
  uint64_t room = LongestRun;
  // An event already due leaves no room at all. The distance is compared before it is multiplied,
  // so a very distant event cannot overflow the product.
  if (next <= machine_.now) room = 0;
  else if (next - machine_.now < LongestRun / instructionsPerClock_) room = (next - machine_.now) * instructionsPerClock_ - fraction_;
  engine_.SetLimit(std::min(engine_.executed() + room, runEnd_));
}

void ProgramCpu::Step() {
  cut_ = false;
  Reckon();
  biosCalls_.MirrorKeyboard();
  TakeMachineStop();
  if (ended_) return;
  // The INT is two bytes long, so stepping IP back makes it run again. This precedes interrupt
  // delivery, so that a handler entered now returns to the INT itself.
  if (callAgain_) {
    callAgain_ = false;
    engine_.Write(Reg::Ip, static_cast<uint16_t>(engine_.Read(Reg::Ip) - IntBytes));
  }
  // Entered ahead of any hardware interrupt. Entering clears IF, so a pending request waits until
  // the handler or its IRET sets it again.
  if (softInterrupt_ >= 0) {
    const uint8_t vector = static_cast<uint8_t>(softInterrupt_);
    softInterrupt_ = -1;
    EnterInterrupt(vector, static_cast<uint16_t>(engine_.Read(Reg::Ip)));
  }
  DeliverInterrupt();
  // Delivery has now had its chance; leaving the flag set would make the next Reckon cut the run
  // before its first instruction.
  cut_ = false;
  // A request waits for IF: one instruction at a time until STI, POPF or IRET sets it.
  const bool waitsForIf = (engine_.Read(Reg::Flags) & x86::FlagInterrupt) == 0 && pics_.master.PendingLevel() >= 0;
  runEnd_ = waitsForIf ? engine_.executed() + 1 : Never;
  Reckon();
  std::string error;
  if (!engine_.Run(error)) return Fault("the x86 emulator stopped (" + error + ")");
  if (ended_) return;
  if (engine_.outside() >= 0) return ServeEntry(static_cast<uint32_t>(engine_.outside()));
  // Neither an outside address nor the limit stopped the run, so the CPU stopped by itself.
  if (!engine_.limitReached()) Fault("the CPU halted");
}

// The first request only pushes the key and notes the time. Later steps compare against that time,
// measured on the machine's clock, and end the run once the grace is exceeded.
void ProgramCpu::TakeMachineStop() {
  if (!machine_.StopRequested()) return;
  if (stopAskedAt_ == Never) {
    stopAskedAt_ = machine_.now;
    bios_.keyboard.Push(CtrlCKey);
    return;
  }
  if (machine_.now - stopAskedAt_ > StopGrace) End(machine_.failed() ? MachineErrorExit : 0);
}

void ProgramCpu::DeliverInterrupt() {
  // IF is tested before the acknowledge, so a request the CPU cannot enter yet stays with the
  // controllers.
  if ((engine_.Read(Reg::Flags) & x86::FlagInterrupt) == 0) return;
  const int vector = pics_.AcknowledgePending();
  if (vector < 0) return;
  EnterInterrupt(static_cast<uint8_t>(vector), static_cast<uint16_t>(engine_.Read(Reg::Ip)));
  machine_.CountInterrupt();
}

// Pushes the frame that Return pops in reverse. The flags are saved before IF and TF are cleared,
// so the IRET brings both back.
void ProgramCpu::EnterInterrupt(uint8_t vector, uint16_t returnIp) {
  const uint32_t flags = engine_.Read(Reg::Flags);
  Push(static_cast<uint16_t>(flags));
  Push(static_cast<uint16_t>(engine_.Read(Reg::Cs)));
  Push(returnIp);
  engine_.Write(Reg::Flags, flags & ~static_cast<uint32_t>(x86::FlagInterrupt | x86::FlagTrap));
  JumpTo(VectorIn(memory_, vector));
}

void ProgramCpu::JumpTo(FarAddress entry) {
  engine_.Write(Reg::Cs, entry.segment);
  engine_.Write(Reg::Ip, entry.offset);
}

void ProgramCpu::Push(uint16_t value) {
  // The stack pointer wraps within 16 bits: from 0 it goes to FFFEh.
  const uint16_t sp = static_cast<uint16_t>(engine_.Read(Reg::Sp) - 2);
  memory_.SetWord(real_mode::Linear(static_cast<uint16_t>(engine_.Read(Reg::Ss)), sp), value);
  engine_.Write(Reg::Sp, sp);
}

uint16_t ProgramCpu::Pop() {
  const uint16_t sp = static_cast<uint16_t>(engine_.Read(Reg::Sp));
  const uint16_t value = memory_.Word(real_mode::Linear(static_cast<uint16_t>(engine_.Read(Reg::Ss)), sp));
  engine_.Write(Reg::Sp, static_cast<uint16_t>(sp + 2));
  return value;
}

void ProgramCpu::Return(const uint16_t* flags) {
  const uint16_t ip = Pop();
  const uint16_t cs = Pop();
  const uint16_t pushed = Pop();
  // The frame holds only 16 bits of flags, so the upper half of the live register is kept.
  engine_.Write(Reg::Flags, (engine_.Read(Reg::Flags) & UpperFlags) | (flags ? *flags : pushed));
  JumpTo(FarAddress{ip, cs});
}

// The flags are left for the caller to fill in: they are the live ones for a direct call, but lie
// on the stack when an entry was reached through its vector.
CallRegisters ProgramCpu::Registers() const {
  CallRegisters r;
  r.ax = static_cast<uint16_t>(engine_.Read(Reg::Ax));
  r.bx = static_cast<uint16_t>(engine_.Read(Reg::Bx));
  r.cx = static_cast<uint16_t>(engine_.Read(Reg::Cx));
  r.dx = static_cast<uint16_t>(engine_.Read(Reg::Dx));
  r.ds = static_cast<uint16_t>(engine_.Read(Reg::Ds));
  r.es = static_cast<uint16_t>(engine_.Read(Reg::Es));
  return r;
}

// DS is not written back, as it serves the calls only as an argument. The callers store the flags
// themselves.
void ProgramCpu::SetRegisters(const CallRegisters& r) {
  engine_.Write(Reg::Ax, r.ax);
  engine_.Write(Reg::Bx, r.bx);
  engine_.Write(Reg::Cx, r.cx);
  engine_.Write(Reg::Dx, r.dx);
  engine_.Write(Reg::Es, r.es);
}

bool ProgramCpu::Serve(FirmwareEntry entry, CallRegisters& r) {
  if (entry == FirmwareEntry::Keyboard) {
    switch (biosCalls_.Keyboard(r)) {
      case BiosCalls::Outcome::Done: return true;
      case BiosCalls::Outcome::WaitForKey: return false;
      case BiosCalls::Outcome::Unknown: Fault("unknown BIOS keyboard function AH=" + Hex(r.ah(), 2) + "h"); return true;
    }
  }
  if (entry == FirmwareEntry::DosCall) {
    switch (dosCalls_.Call(r)) {
      case DosCalls::Outcome::Done: return true;
      case DosCalls::Outcome::Exit: End(dosCalls_.exitCode()); return true;
      case DosCalls::Outcome::Unknown: Fault("unknown DOS function AH=" + Hex(r.ah(), 2) + "h"); return true;
    }
  }
  End(0);  // INT 20h
  return true;
}

// An INT whose vector still points at the entry that serves it is served at once, the
// caller's flags being the live ones.
void ProgramCpu::ServeDirectly(uint8_t vector) {
  const FirmwareEntry entry = vector == firmware::KeyboardVector ? FirmwareEntry::Keyboard
                              : vector == firmware::DosVector    ? FirmwareEntry::DosCall
                                                                 : FirmwareEntry::Terminate;
  CallRegisters r = Registers();
  const uint32_t flags = engine_.Read(Reg::Flags);
  r.flags = static_cast<uint16_t>(flags);
  // While a key is awaited no register is written back, so the repeated INT finds the same
  // arguments. Step moves IP back between runs.
  if (!Serve(entry, r)) {
    callAgain_ = true;
    engine_.CutNow();
    return;
  }
  SetRegisters(r);
  engine_.Write(Reg::Flags, (flags & UpperFlags) | r.flags);
}

void ProgramCpu::ServeEntry(uint32_t linear) {
  uint8_t vector = 0;
  const FirmwareEntry entry = EntryAt(linear, program_.pspSegment(), vector);
  switch (entry) {
    case FirmwareEntry::None:
      return Fault("the program jumped to where no code is");
    case FirmwareEntry::TimerTick:
      biosCalls_.TimerTick();
      Return();
      break;
    case FirmwareEntry::Dummy:
      Return();
      break;
    case FirmwareEntry::HardwareDefault:
      if (vector == bios::RedirectedVector) {
        // IRQ 9 goes on as IRQ 2: the slave's level ends here, the handler of INT 0Ah ends
        // the master's, and its IRET returns to the interrupted code.
        pics_.slave.Write(pic::Command, pic::NonSpecificEoi);
        machine_.Elapse(cost::PortAccess + cost::ChainCall);
        JumpTo(VectorIn(memory_, bios::Irq2Vector));
      } else {
        bios_.Run(static_cast<uint16_t>(bios::HardwareDefaultBase + vector));
        Return();
      }
      break;
    case FirmwareEntry::Terminate:
      End(0);
      return;
    case FirmwareEntry::Keyboard:
    case FirmwareEntry::DosCall: {
      CallRegisters r = Registers();
      // The frame has IP at SP, CS at SP+2 and the caller's flags at SP+4. The service works on
      // those flags, and Return hands them back with its carry result.
      r.flags = memory_.Word(real_mode::Linear(static_cast<uint16_t>(engine_.Read(Reg::Ss)),
                                               static_cast<uint16_t>(engine_.Read(Reg::Sp) + FlagsWord)));
      if (!Serve(entry, r)) {
        // Back to the caller's INT, to be made again with the caller's flags.
        Return();
        engine_.Write(Reg::Ip, static_cast<uint16_t>(engine_.Read(Reg::Ip) - IntBytes));
        break;
      }
      // An ended program gets no results and no return.
      if (ended_) return;
      SetRegisters(r);
      Return(&r.flags);
      break;
    }
  }
  Reckon();
}

void ProgramCpu::Interrupt(uint8_t number) {
  Reckon();
  const uint16_t ip = static_cast<uint16_t>(engine_.Read(Reg::Ip));
  const uint32_t at = real_mode::Linear(static_cast<uint16_t>(engine_.Read(Reg::Cs)), ip);
  // The engine reports INT instructions and CPU exceptions through the same call, so the bytes
  // before IP decide. For INT 21h at offset 0100h, IP is 0102h and the two bytes before it are the
  // INT opcode and 21h. The test on IP keeps the look back inside the segment.
  const bool intN = ip >= IntBytes && memory_.Byte(at - 2) == x86::IntOpcode && memory_.Byte(at - 1) == number;
  const bool int3 = number == 3 && ip >= 1 && memory_.Byte(at - 1) == x86::Int3Opcode;
  if (!intN && !int3) return Fault("CPU exception " + Hex(number, 2) + "h");
  const bool served = number == firmware::KeyboardVector || number == firmware::DosVector || number == firmware::TerminateVector;
  if (served && VectorOnItsEntry(memory_, number)) {
    ServeDirectly(number);
  } else {
    // A vector the program has redirected, or one not served here, is entered by Step through the
    // table after this run stops.
    softInterrupt_ = number;
    engine_.CutNow();
  }
  Reckon();
}

uint8_t ProgramCpu::PortIn(uint16_t port) {
  // The clock is settled first so the device sees the time of this very access, and again
  // afterwards because the access may have changed when the next event is due.
  Reckon();
  const uint8_t value = machine_.In(port);
  Reckon();
  return value;
}

void ProgramCpu::PortOut(uint16_t port, uint8_t value) {
  Reckon();
  machine_.Out(port, value);
  Reckon();
}

std::string ProgramCpu::Here() const {
  return Hex(engine_.Read(Reg::Cs) & 0xFFFF, 4) + ":" + Hex(engine_.Read(Reg::Ip) & 0xFFFF, 4);
}

void ProgramCpu::Fault(const std::string& what) {
  // Only the first fault is reported, and none once the program has ended.
  if (ended_) return;
  machine_.Fail("--program: " + what + " at " + Here());
  End(MachineErrorExit);
}

void ProgramCpu::End(int code) {
  // The first exit code stands; later calls merely cut the run again.
  if (!ended_) {
    ended_ = true;
    exitCode_ = code;
  }
  engine_.CutNow();
}

}  // namespace pc
