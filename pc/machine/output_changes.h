#pragma once
// The station's outputs to the world as they change, each told with the clock of the
// change: the transmitter key (RTS), the PC speaker and the parallel port's data lines.
// A watcher overrides what it wants to hear of.
#include <cstdint>
#include <vector>

namespace pc {

class OutputChanges {
 public:
  virtual void RtsChanged(uint64_t /*clock*/, bool /*on*/) {}
  // The speaker sounding at a new frequency, or silent (`on` false, frequency 0).
  virtual void SpeakerChanged(uint64_t /*clock*/, bool /*on*/, double /*frequencyHz*/) {}
  // Every write of the data latch, with the byte the lines now hold.
  virtual void LptWritten(uint64_t /*clock*/, uint8_t /*value*/) {}

 protected:
  ~OutputChanges() = default;
};

// Tells every watcher added, in the order they were added.
class OutputWatchers final : public OutputChanges {
 public:
  void Add(OutputChanges& watcher) { watchers_.push_back(&watcher); }
  void RtsChanged(uint64_t clock, bool on) override {
    for (OutputChanges* w : watchers_) w->RtsChanged(clock, on);
  }
  void SpeakerChanged(uint64_t clock, bool on, double frequencyHz) override {
    for (OutputChanges* w : watchers_) w->SpeakerChanged(clock, on, frequencyHz);
  }
  void LptWritten(uint64_t clock, uint8_t value) override {
    for (OutputChanges* w : watchers_) w->LptWritten(clock, value);
  }

 private:
  std::vector<OutputChanges*> watchers_;
};

}  // namespace pc
