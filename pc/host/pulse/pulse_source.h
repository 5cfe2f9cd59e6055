#pragma once
// The receiver's audio recorded live from PulseAudio, read as a raw s16le stream.
#include <cstdint>
#include <memory>
#include <string>

#include "pc/host/audio_source.h"

namespace pc {

// Records from the source that `address` names ("pulse" or "pulse:NAME") at
// `sampleRate`; nullptr with `error` set when there is no server or no such source.
std::unique_ptr<AudioSource> OpenPulseSource(const std::string& address, uint32_t sampleRate, std::string& error,
                                             AudioChannel channel = {});

}  // namespace pc
