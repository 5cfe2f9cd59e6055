#pragma once
// Everything the station reports to the world, each told with the virtual clock it happened
// at: the transmitter key (RTS), the PC speaker, the parallel port's data lines, the
// calls the program closed, a receiver's audio that carries no signal, and the siren tones
// heard after a call. A listener
// overrides what it wants to hear of.
#include <cstdint>
#include <string>
#include <vector>

#include "pc/events/handled_call.h"
#include "pc/events/heard_siren.h"

namespace pc {

// What the receiver's audio carries: no samples, only digital silence, or a signal again.
enum class InputState { NoAudio, Silence, Signal };

class StationEvents {
 public:
  virtual void RtsChanged(uint64_t /*clock*/, bool /*on*/) {}
  // The speaker sounding at a new frequency, or silent (`on` false, frequency 0).
  virtual void SpeakerChanged(uint64_t /*clock*/, bool /*on*/, double /*frequencyHz*/) {}
  // Every write of the data latch, with the byte the lines now hold.
  virtual void LptWritten(uint64_t /*clock*/, uint8_t /*value*/) {}
  // A call handled or held back, with its time and reactions.
  virtual void CallClosed(const HandledCall& /*call*/) {}
  // The input has carried no signal for `seconds` (NoAudio, Silence), or carries one again
  // after such a quiet of `seconds` (Signal); `ended` when it ended without a signal.
  virtual void InputChanged(uint64_t /*clock*/, InputState /*state*/, double /*seconds*/, bool /*ended*/) {}
  // The recording of a call's audio at `path` could not be written (`error`) and ended.
  virtual void RecordingFailed(uint64_t /*clock*/, const std::string& /*call*/, const std::string& /*path*/,
                               const std::string& /*error*/) {}
  // A siren's tones answered, or ended.
  virtual void SirenHeard(const HeardSiren& /*siren*/) {}

 protected:
  ~StationEvents() = default;
};

// Tells every listener added, in the order they were added.
class EventListeners final : public StationEvents {
 public:
  void Add(StationEvents& listener) { listeners_.push_back(&listener); }
  void RtsChanged(uint64_t clock, bool on) override {
    for (StationEvents* l : listeners_) l->RtsChanged(clock, on);
  }
  void SpeakerChanged(uint64_t clock, bool on, double frequencyHz) override {
    for (StationEvents* l : listeners_) l->SpeakerChanged(clock, on, frequencyHz);
  }
  void LptWritten(uint64_t clock, uint8_t value) override {
    for (StationEvents* l : listeners_) l->LptWritten(clock, value);
  }
  void CallClosed(const HandledCall& call) override {
    for (StationEvents* l : listeners_) l->CallClosed(call);
  }
  void InputChanged(uint64_t clock, InputState state, double seconds, bool ended) override {
    for (StationEvents* l : listeners_) l->InputChanged(clock, state, seconds, ended);
  }
  void RecordingFailed(uint64_t clock, const std::string& call, const std::string& path,
                       const std::string& error) override {
    for (StationEvents* l : listeners_) l->RecordingFailed(clock, call, path, error);
  }
  void SirenHeard(const HeardSiren& siren) override {
    for (StationEvents* l : listeners_) l->SirenHeard(siren);
  }

 private:
  std::vector<StationEvents*> listeners_;
};

}  // namespace pc
