#pragma once
// A sound output named on the command line: a WAV file, or live sound through PulseAudio
// or ALSA.
#include <cstdint>
#include <memory>
#include <string>

#include "pc/host/sample_sink.h"

namespace pc {

// "pulse" or "pulse:SINK" plays live through PulseAudio, as a stream called `streamName`;
// "alsa" or "alsa:DEVICE" through ALSA; any other path is a WAV file. Returns nullptr and
// sets `error` when it cannot be opened.
std::unique_ptr<SampleSink> OpenSoundOutput(const std::string& path, uint32_t sampleRate, const char* streamName,
                                            std::string& error);

}  // namespace pc
