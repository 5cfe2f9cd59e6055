#pragma once
// The serial port's interrupt: times the modem's DSR edges, refills THR while a tone is sent.
#include <cstdint>

// The edge mailbox: the handler's edge count and last timestamp, and the one-slot
// mailbox of the last full cycle. A newer period replaces one not yet taken.
struct EdgeMailboxState {
  volatile uint8_t EdgeCount;
  volatile uint16_t LastCounter;
  volatile uint16_t MeasuredPeriod;  // timer clocks of one full audio cycle
  volatile uint8_t PeriodReady;
};
extern EdgeMailboxState EdgeMailbox;

void SerialInterruptHandler();
