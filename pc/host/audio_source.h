#pragma once
// The receiver's audio as the modem hears it: one channel (the first unless chosen) of a
// sound file, or of raw signed 16-bit little-endian samples from a stream (mono unless
// told how many channels it interleaves), as floats in -1..1.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pc {

constexpr uint32_t LowestAudioRate = 8000;
constexpr uint32_t DefaultRawAudioRate = 22050;

// The channel heard, from 0, and how many channels a raw stream interleaves (a sound
// file tells its own).
struct AudioChannel {
  uint32_t index = 0;
  uint32_t count = 1;
};

class AudioSource {
 public:
  // path "-" means raw s16le on standard input at rawRate. Returns nullptr and sets
  // error (one line naming the file and the cause) on a bad, truncated or unsupported
  // file, a rate below LowestAudioRate, or a file without the channel asked for.
  static std::unique_ptr<AudioSource> Open(const std::string& path, uint32_t rawRate,
                                           std::string& error, AudioChannel channel = {});
  // Raw s16le from an open descriptor (not closed here); name is used in messages.
  static std::unique_ptr<AudioSource> OpenRaw(int fd, const std::string& name, uint32_t rate,
                                              std::string& error, AudioChannel channel = {});

  // Ends every stream where it stands, also one that waits for bytes which may never come:
  // the operator's break must not wait for more audio. Holds for the rest of the process;
  // safe in a signal handler.
  static void EndStreams();
  // Whether EndStreams has ended them: the operator's break, not the audio, ended a stream.
  static bool EndedByBreak();

  virtual ~AudioSource();
  virtual uint32_t SampleRate() const = 0;
  // Up to maxFrames samples; 0 at the end. A stream may deliver fewer than asked.
  virtual size_t Read(float* frames, size_t maxFrames) = 0;
  // Whether Read may wait for bytes that have not come yet (a stream, a FIFO).
  virtual bool MayWait() const = 0;
  // Waits up to `timeoutMs` of the wall clock for Read to have something to say (audio,
  // its end, an error); false when nothing came meanwhile. A source that cannot tell
  // says true, and its Read may then wait.
  virtual bool AwaitAudio(int /*timeoutMs*/) { return true; }
  // Set once Read has returned 0 when the audio ended with an error (truncated data).
  virtual const std::string& Error() const = 0;
};

}  // namespace pc
