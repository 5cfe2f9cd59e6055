// Port I/O and the CPU's interrupt flag.
#include "dos/break_watch.h"
#include "dos/runtime_symbols.h"
#include "platform/platform.h"

uint8_t PortIn(IoPort port) {
  uint8_t value;
  asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port.address) : "memory");
  return value;
}

void PortOut(IoPort port, uint8_t value) { asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port.address) : "memory"); }

void DisableInterrupts() { asm volatile("cli" : : : "memory"); }
// The end of every sequence the foreground runs with interrupts off: a safe point to stop.
void EnableInterrupts() {
  asm volatile("sti" : : : "memory");
  if (InterruptDepth == 0) WatchForBreak();
}
