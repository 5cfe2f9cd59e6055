/*
 * Formats station events as JSON lines and hands each to the transport. Calls, input changes,
 * failed recordings and sirens go out regardless of `verbose_`, the other events only with it.
 * Calls and sirens carry their own time text; for the rest isoTime_ turns the clock into one.
 */
#include "pc/events/json_event_stream.h"

#include "pc/events/json_events.h"

namespace pc {

void JsonEventStream::CallClosed(const HandledCall& call) { transport_.Send(JsonCallLine(call)); }

void JsonEventStream::RtsChanged(uint64_t clock, bool on) {
  if (verbose_) transport_.Send(JsonRtsLine(isoTime_(clock), on));
}

void JsonEventStream::SpeakerChanged(uint64_t clock, bool on, double frequencyHz) {
  if (verbose_) transport_.Send(JsonSpeakerLine(isoTime_(clock), on, frequencyHz));
}

void JsonEventStream::LptWritten(uint64_t clock, uint8_t value) {
  // A pulse writes its byte again at every tick; only a change is an event.
  if (!verbose_ || value == lptLines_) return;
  // With 0 at the start, the bytes 4, 4, 0 send two events: 4, then 0.
  lptLines_ = value;
  transport_.Send(JsonLptLine(isoTime_(clock), value));
}

void JsonEventStream::InputChanged(uint64_t clock, InputState state, double seconds, bool ended) {
  transport_.Send(JsonInputLine(isoTime_(clock), state, seconds, ended));
}

void JsonEventStream::RecordingFailed(uint64_t clock, const std::string& call, const std::string& path,
                                      const std::string& error) {
  transport_.Send(JsonRecordingFailedLine(isoTime_(clock), call, path, error));
}
void JsonEventStream::SirenHeard(const HeardSiren& siren) { transport_.Send(JsonSirenLine(siren)); }

}  // namespace pc
