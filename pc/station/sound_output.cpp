/*
 * Chooses the kind of sink from the form of the path and passes on what its opener returns, error
 * text included.
 */
#include "pc/station/sound_output.h"

#include "pc/host/wav_file_sink.h"
#include "pc/host/alsa/alsa_address.h"
#include "pc/host/alsa/alsa_sink.h"
#include "pc/host/pulse/pulse_address.h"
#include "pc/host/pulse/pulse_sink.h"

namespace pc {

std::unique_ptr<SampleSink> OpenSoundOutput(const std::string& path, uint32_t sampleRate, const char* streamName,
                                            std::string& error) {
  if (IsPulseAddress(path)) return OpenPulseSink(path, sampleRate, streamName, error);
  if (IsAlsaAddress(path)) return OpenAlsaSink(path, sampleRate, streamName, error);
  // Whatever neither address check accepts is taken as a file name; the stream name has no use
  // there.
  return OpenWavFileSink(path, sampleRate, error);
}

}  // namespace pc
