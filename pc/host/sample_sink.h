#pragma once
// Where a rendered line goes, 16-bit mono samples at a fixed rate: a WAV file, or a live
// PulseAudio stream that plays them as they come.
#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

class SampleSink {
 public:
  virtual ~SampleSink();
  // False with `error` set (one line) when the samples could not be taken.
  virtual bool Write(const int16_t* samples, size_t count, std::string& error) = 0;
  // Ends the output (a file is closed, a stream plays out); false with `error` set.
  virtual bool Close(std::string& error) = 0;
  // A live sink plays in real time, so it must be fed the silence between level changes
  // as the time runs, not only at the next change.
  virtual bool Live() const = 0;
  // How long until the last sample handed over is heard, in microseconds: the stream's
  // latency; 0 for a file.
  virtual uint64_t PlayDelayMicroseconds() { return 0; }
};

}  // namespace pc
