#pragma once
// An ALSA PCM of 16-bit mono samples in blocking mode, and what the sink and the source
// share around it.
#include <alsa/asoundlib.h>

#include <cstdint>
#include <string>

namespace pc {

enum class AlsaDirection { Playback, Recording };

// Opens the device that `address` names ("alsa" or "alsa:NAME") with a buffer of
// `bufferMs`; playback starts once half of it is filled. nullptr with `error` set (one
// line: no such device, busy, no such format or rate). A device in use is not waited for.
snd_pcm_t* OpenAlsaPcm(const std::string& address, AlsaDirection direction, uint32_t sampleRate, uint32_t bufferMs,
                       std::string& error, uint32_t channels = 1);

// Frames the playback needs before it starts, half its buffer.
snd_pcm_uframes_t AlsaStartFrames(snd_pcm_t* pcm);

// One line for a failure of an open PCM.
std::string AlsaFailure(const std::string& address, const char* what, int alsaError);

}  // namespace pc
