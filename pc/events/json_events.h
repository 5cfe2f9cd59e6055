#pragma once
// The station's events as JSON objects, one a line (UTF-8, ending in LF), the way the
// events file and every other transport carry them. Pure: no I/O, no state.
#include <cstdint>
#include <string>

#include "pc/events/handled_call.h"
#include "pc/events/station_events.h"

namespace pc {

std::string JsonCallLine(const HandledCall& call);
std::string JsonRtsLine(const std::string& isoTime, bool on);
std::string JsonSpeakerLine(const std::string& isoTime, bool on, double frequencyHz);
std::string JsonLptLine(const std::string& isoTime, uint8_t value);
// A recording of a call's audio that could not be written, and why.
std::string JsonRecordingFailedLine(const std::string& isoTime, const std::string& call, const std::string& path,
                                    const std::string& error);
std::string JsonInputLine(const std::string& isoTime, InputState state, double seconds, bool ended);
// "siren" at the answer, its duration null; "siren_end" once the tones have ended.
std::string JsonSirenLine(const HeardSiren& siren);

}  // namespace pc
