/*
 * Creates a WAV file and hands its libsndfile handle to a sink, which owns it until Close or
 * destruction. Write counts samples against the format's size limit, and a zero rate is refused
 * before the file is created.
 */
#include "pc/host/wav_file_sink.h"

#include <sndfile.h>

namespace pc {
namespace {
// A RIFF file counts its bytes in 32 bits: at 48 kHz about 12 hours of 16-bit samples.
constexpr uint64_t MostSamples = (0xFFFFFFFFull - 1024) / sizeof(int16_t);

class WavFileSink : public SampleSink {
 public:
  WavFileSink(std::string path, SNDFILE* file) : path_(std::move(path)), file_(file) {}
  ~WavFileSink() override {
    // Finds an open file only when Close was not called; a failure here goes unreported.
    if (file_) sf_close(file_);
  }

  bool Write(const int16_t* samples, size_t count, std::string& error) override {
    // Checked before writing, so a batch that would pass 2147483135 samples is refused whole.
    if (written_ + count > MostSamples) {
      error = path_ + ": the sound file is full: a WAV file holds at most 4 GB";
      return false;
    }
    written_ += count;
    sf_count_t n = static_cast<sf_count_t>(count);
    // libsndfile returns the number of samples written, so a partial write fails too.
    if (sf_write_short(file_, samples, n) != n) {
      error = path_ + ": writing the sound file failed (" + sf_strerror(file_) + ")";
      return false;
    }
    return true;
  }

  bool Close(std::string& error) override {
    SNDFILE* file = file_;
    // Cleared before the close, so the destructor cannot close the handle a second time, even when
    // this close fails.
    file_ = nullptr;
    if (sf_close(file) != 0) {
      error = path_ + ": closing the sound file failed (" + sf_strerror(nullptr) + ")";
      return false;
    }
    return true;
  }

  bool Live() const override { return false; }

 private:
  std::string path_;
  SNDFILE* file_;
  uint64_t written_ = 0;  // samples in the file
};
}  // namespace

std::unique_ptr<SampleSink> OpenWavFileSink(const std::string& path, uint32_t sampleRate, std::string& error) {
  if (sampleRate == 0) {
    error = path + ": cannot write a sound file at 0 Hz";
    return nullptr;
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(sampleRate);
  info.channels = 1;
  // The plain PCM wave (format 1) that every tool reads.
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    error = path + ": cannot write the sound file (" + sf_strerror(nullptr) + ")";
    return nullptr;
  }
  return std::make_unique<WavFileSink>(path, file);
}

}  // namespace pc
