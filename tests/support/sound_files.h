#pragma once
// Sound files as the tests read them back: the header and the first channel.
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct Sound {
  int rate = 0;
  int channels = 0;
  int format = 0;               // libsndfile's SF_FORMAT_* word of the file
  std::vector<float> samples;   // the first channel, full scale 1.0
  std::vector<int16_t> pcm;     // the same samples as 16-bit values
  double Seconds() const { return rate == 0 ? 0 : static_cast<double>(samples.size()) / rate; }
};

// Reads a sound file; a file that cannot be read is a test failure and an empty Sound.
Sound ReadSound(const std::string& path);

// Writes mono samples (full scale 1.0) as a 16-bit WAV file; a file that cannot be written
// is a test failure.
void WriteSound(const std::string& path, int rate, const std::vector<float>& samples);

}  // namespace testing_support
