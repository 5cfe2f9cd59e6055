#pragma once
// The receiver's audio recorded live from an ALSA device, read as a raw s16le stream.
#include <cstdint>
#include <memory>
#include <string>

#include "pc/host/audio_source.h"

namespace pc {

// Records from the device that `address` names ("alsa" or "alsa:NAME") at `sampleRate`;
// nullptr with `error` set when the device cannot be opened.
std::unique_ptr<AudioSource> OpenAlsaSource(const std::string& address, uint32_t sampleRate, std::string& error,
                                             AudioChannel channel = {});

}  // namespace pc
