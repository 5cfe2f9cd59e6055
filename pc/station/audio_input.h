#pragma once
// The receiver's audio named on the command line: a sound file, raw samples on standard
// input ("-"), or a live recording from PulseAudio ("pulse[:SOURCE]") or ALSA
// ("alsa[:DEVICE]").
#include <cstdint>
#include <memory>
#include <string>

#include "pc/host/audio_source.h"

namespace pc {

// Returns nullptr and sets `error` when it cannot be opened. `channel` is the channel
// heard, and how many a raw stream or a live recording interleaves.
std::unique_ptr<AudioSource> OpenAudioInput(const std::string& path, uint32_t rawRate, std::string& error,
                                            AudioChannel channel = {});

}  // namespace pc
