/*
 * Switches the speaker by reading the port, changing both bits and writing it back.
 */
#include "platform/speaker.h"

void SpeakerGateOn() {
  PortOut(SpeakerGate::Port, static_cast<uint8_t>(PortIn(SpeakerGate::Port) | SpeakerGate::SpeakerOn));
}

void SpeakerGateOff() {
  PortOut(SpeakerGate::Port, static_cast<uint8_t>(PortIn(SpeakerGate::Port) & ~SpeakerGate::SpeakerOn));
}
