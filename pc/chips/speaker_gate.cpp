/*
 * Stores the control byte before the callback, so a listener sees the new state.
 */
#include "pc/chips/speaker_gate.h"

namespace pc {

uint8_t SpeakerGate::Read(uint16_t, uint64_t) { return control_; }

void SpeakerGate::Write(uint16_t, uint8_t value, uint64_t) {
  control_ = value;
  if (onChange) onChange();
}

}  // namespace pc
