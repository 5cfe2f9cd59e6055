#pragma once
// How a sound option names a PulseAudio device instead of a file: "pulse" for the
// server's default, "pulse:NAME" for a sink or source by name.
#include <string>

namespace pc {

// Exactly "pulse" or "pulse:..."; "pulse.wav" and "pulses" stay file names.
bool IsPulseAddress(const std::string& word);
// The device an address names; empty for the server's default.
std::string PulseDeviceOf(const std::string& address);

}  // namespace pc
