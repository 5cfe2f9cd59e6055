#pragma once
// A recording from a sound device whose reads block (PulseAudio's simple API, an ALSA
// PCM): a reader thread takes it fragment by fragment and passes it through a socket to
// the raw stream source, whose waits a break can end. A watcher gives the recording up
// when a read has waited too long for the device, and the source's end never waits for
// a reader that a stalled device holds.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pc/host/audio_source.h"

namespace pc {

// A device's blocking reads, made on the reader thread only.
class RecordingDevice {
 public:
  virtual ~RecordingDevice() = default;  // frees the device
  // Reads up to `frames` frames (a sample of every channel, interleaved), waiting for at
  // least one; how many, or -1 with `error` (one line) when the device fails.
  virtual long Read(int16_t* into, size_t frames, std::string& error) = 0;
};

// Opens the device and starts the recording of `channel.count` interleaved channels, of
// which the source hears `channel.index`; `address` begins the messages, `device` names
// what stalls ("the sound server", "the device"); a read asks for `fragmentMs` of audio.
// nullptr with `error` set when `open` or the passing-on cannot be made.
std::unique_ptr<AudioSource> StartLiveRecording(
    const std::string& address, const char* device, uint32_t sampleRate, AudioChannel channel, uint32_t fragmentMs,
    const std::function<std::unique_ptr<RecordingDevice>(std::string& error)>& open, std::string& error);

}  // namespace pc
