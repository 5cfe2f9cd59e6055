/*
 * Puts a byte on the parallel port's data lines.
 */
#include "platform/lpt.h"

void WriteLptData(uint8_t value) { PortOut(Lpt::Data, value); }
