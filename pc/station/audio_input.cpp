/*
 * Chooses the audio source by the form of the path: PulseAudio addresses are tried first, then
 * ALSA's, and whatever neither test claims goes to AudioSource::Open with the same arguments.
 */
#include "pc/station/audio_input.h"

#include "pc/host/alsa/alsa_address.h"
#include "pc/host/alsa/alsa_source.h"
#include "pc/host/pulse/pulse_address.h"
#include "pc/host/pulse/pulse_source.h"

namespace pc {

std::unique_ptr<AudioSource> OpenAudioInput(const std::string& path, uint32_t rawRate, std::string& error,
                                            AudioChannel channel) {
  if (IsPulseAddress(path)) return OpenPulseSource(path, rawRate, error, channel);
  if (IsAlsaAddress(path)) return OpenAlsaSource(path, rawRate, error, channel);
  return AudioSource::Open(path, rawRate, error, channel);
}

}  // namespace pc
