#include "platform/pit.h"

uint16_t LatchTimerChannel0() {
  PortOut(Pit::Control, Pit::LatchChannel0);
  uint8_t low = PortIn(Pit::Channel0);
  uint8_t high = PortIn(Pit::Channel0);
  return static_cast<uint16_t>(low | (high << 8));
}
