#pragma once
// How a sound option names an ALSA device instead of a file: "alsa" for the default
// device, "alsa:NAME" for a PCM by name (hw:1,0, plughw:CARD=USB, a name of asound.conf).
#include <string>

namespace pc {

// Exactly "alsa" or "alsa:..."; "alsa.wav" and "alsas" stay file names.
bool IsAlsaAddress(const std::string& word);
// The PCM an address names; "default" when it names none.
std::string AlsaDeviceOf(const std::string& address);

}  // namespace pc
