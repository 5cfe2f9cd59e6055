#pragma once
// Samples played live through PulseAudio.
#include <cstdint>
#include <memory>
#include <string>

#include "pc/host/sample_sink.h"

namespace pc {

// Plays to the sink that `address` names ("pulse" or "pulse:NAME") as a stream called
// `streamName`; nullptr with `error` set when there is no server or no such sink.
std::unique_ptr<SampleSink> OpenPulseSink(const std::string& address, uint32_t sampleRate, const char* streamName,
                                          std::string& error);

}  // namespace pc
