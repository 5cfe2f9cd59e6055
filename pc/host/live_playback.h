#pragma once
// Samples played live on a sound device whose calls block (PulseAudio's simple API, an
// ALSA PCM): a writer thread hands them over, so a device that stalls can hold up only
// that thread; the machine goes on, notices its breaks, and gives the device up once too
// much sound waits or the play-out at the end does not finish.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pc/host/sample_sink.h"

namespace pc {

// A device's blocking calls, made on the writer thread only.
class PlaybackDevice {
 public:
  virtual ~PlaybackDevice() = default;  // frees the device
  // Plays all of them; false with `error` (one line) when the device fails.
  virtual bool Play(const int16_t* samples, size_t count, std::string& error) = 0;
  // How far what the device took lags behind being heard, in microseconds; false when it
  // cannot tell just now.
  virtual bool Lag(uint64_t& microseconds) = 0;
  // Plays out what the device holds.
  virtual bool Drain(std::string& error) = 0;
};

struct LiveSoundNames {
  std::string address;  // "pulse:NAME", "alsa": how messages begin
  std::string playing;  // "playing the PC speaker"
  const char* device;   // "the sound server", "the device": what stalls
};

// The sink over an open device, at `sampleRate`.
std::unique_ptr<SampleSink> StartLivePlayback(LiveSoundNames names, std::unique_ptr<PlaybackDevice> device,
                                              uint32_t sampleRate);

// What a stream does, as its messages name it: "playing the PC speaker".
std::string Playing(const char* streamName);

}  // namespace pc
