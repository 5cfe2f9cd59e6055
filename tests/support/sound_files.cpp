/*
 * Reads and writes sound files through libsndfile and reports trouble as gtest failures rather
 * than exceptions. ReadSound passes over the open file twice, once for float and once for 16-bit
 * samples, and keeps the first channel of each; WriteSound makes mono 16-bit WAV files.
 */
#include "tests/support/sound_files.h"

#include <gtest/gtest.h>
#include <sndfile.h>

namespace testing_support {

namespace {

template <typename Sample, typename ReadFrames>
std::vector<Sample> FirstChannel(SNDFILE* file, const SF_INFO& info, ReadFrames readFrames) {
  std::vector<Sample> frames(static_cast<size_t>(info.frames) * info.channels);
  // The second pass would otherwise start where the first one stopped, at the end.
  sf_seek(file, 0, SEEK_SET);
  sf_count_t read = readFrames(file, frames.data(), info.frames);
  EXPECT_EQ(read, info.frames) << "frames read";
  std::vector<Sample> first;
  first.reserve(static_cast<size_t>(info.frames));
  // Frames are interleaved: in stereo, frame 3 begins at index 6. Stopping at `read` leaves out
  // frames that a short read did not fill.
  for (sf_count_t i = 0; i < read; ++i) first.push_back(frames[static_cast<size_t>(i) * info.channels]);
  return first;
}

}  // namespace

Sound ReadSound(const std::string& path) {
  // libsndfile wants the format field zeroed before a file is opened for reading.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  Sound sound;
  if (file == nullptr) {
    ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
    return sound;
  }
  sound.rate = info.samplerate;
  sound.channels = info.channels;
  sound.format = info.format;
  sound.samples = FirstChannel<float>(file, info, sf_readf_float);
  sound.pcm = FirstChannel<int16_t>(file, info, sf_readf_short);
  sf_close(file);
  return sound;
}

void WriteSound(const std::string& path, int rate, const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    ADD_FAILURE() << "cannot write " << path << ": " << sf_strerror(nullptr);
    return;
  }
  EXPECT_EQ(sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size())),
            static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

}  // namespace testing_support
