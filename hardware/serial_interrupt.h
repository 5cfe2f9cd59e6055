#pragma once
// The serial port's interrupt: times the modem's DSR edges, refills THR while a tone is sent.
#include <cstdint>

extern volatile uint8_t EdgeCount;
extern volatile uint16_t LastCounter;
extern volatile uint16_t MeasuredPeriod;  // timer clocks of one full audio cycle
extern volatile uint8_t PeriodReady;

void SerialInterruptHandler();
