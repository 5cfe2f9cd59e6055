#pragma once
// Samples played live through an ALSA device.
#include <cstdint>
#include <memory>
#include <string>

#include "pc/host/sample_sink.h"

namespace pc {

// Plays to the device that `address` names ("alsa" or "alsa:NAME"); `streamName` names
// what it plays in messages. nullptr with `error` set when the device cannot be opened.
std::unique_ptr<SampleSink> OpenAlsaSink(const std::string& address, uint32_t sampleRate, const char* streamName,
                                         std::string& error);

}  // namespace pc
