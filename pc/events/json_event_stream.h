#pragma once
// The station's events as JSON lines on a transport: every call, and with `verbose` every
// change of the transmitter key, the speaker and the data lines.
#include <cstdint>
#include <functional>
#include <string>

#include "pc/events/event_transport.h"
#include "pc/events/station_events.h"

namespace pc {

class JsonEventStream final : public StationEvents {
 public:
  // `isoTime` gives the virtual date and time of a clock as the lines show it.
  JsonEventStream(EventTransport& transport, std::function<std::string(uint64_t clock)> isoTime, bool verbose)
      : transport_(transport), isoTime_(std::move(isoTime)), verbose_(verbose) {}

  void CallClosed(const HandledCall& call) override;
  void RtsChanged(uint64_t clock, bool on) override;
  void SpeakerChanged(uint64_t clock, bool on, double frequencyHz) override;
  // Told only when the byte on the data lines changes.
  void LptWritten(uint64_t clock, uint8_t value) override;
  // Told whether verbose or not: a quiet receiver is what a station must know of.
  void InputChanged(uint64_t clock, InputState state, double seconds, bool ended) override;
  void RecordingFailed(uint64_t clock, const std::string& call, const std::string& path,
                       const std::string& error) override;
  // Whether verbose or not: a siren is an alarm as a call is.
  void SirenHeard(const HeardSiren& siren) override;

 private:
  EventTransport& transport_;
  std::function<std::string(uint64_t)> isoTime_;
  const bool verbose_;
  uint8_t lptLines_ = 0;  // the data lines as the last event told them; 0 at power-on
};

}  // namespace pc
