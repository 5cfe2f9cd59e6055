#pragma once
// A PulseAudio stream of 16-bit mono samples through the simple API, as the client
// "veska".
#include <cstdint>
#include <string>

struct pa_simple;

namespace pc {

enum class PulseDirection { Playback, Recording };

// Opens a stream on the device that `address` names ("pulse" or "pulse:NAME"), with a
// buffer of `bufferMs`: for playback the target fill, for recording the fragment that
// a read waits for. nullptr with `error` set (one line: no server, no such device, ...);
// a break while the server is slow to answer ends the wait at once, as a failed open.
pa_simple* OpenPulseStream(const std::string& address, PulseDirection direction, uint32_t sampleRate,
                           const char* streamName, uint32_t bufferMs, std::string& error, uint32_t channels = 1);

// One line for a failure of an open stream.
std::string PulseFailure(const std::string& address, const char* what, int paError);

}  // namespace pc
