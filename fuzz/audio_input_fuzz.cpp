// The receiver's audio: the input's first byte chooses a sound file or a raw stream (and
// the raw stream's rate), the rest is the file or the stream. Whatever the bytes, a file
// is refused with one line naming it, or it gives samples within full scale; a raw stream
// gives one sample per two bytes and names a lone last byte; both front ends turn every
// sample into edges that ascend and lie within the audio's time.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_scratch.h"
#include "pc/host/audio_source.h"
#include "pc/modem/hamcomm_front_end.h"
#include "pc/modem/tone_filter.h"
#include "platform/pit.h"

namespace {

constexpr uint32_t RawRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000};
constexpr uint8_t RawStreamMark = 0x80;
constexpr size_t ReadFrames = 1000;
constexpr uint64_t ClocksPerSecond = Pit::ClockHz;
constexpr double EndPaddingSamples = 64;

template <typename FrontEnd>
void CheckEdges(FrontEnd& frontEnd, const std::vector<float>& samples, uint32_t rate) {
  for (size_t at = 0; at < samples.size(); at += ReadFrames)
    frontEnd.Push(samples.data() + at, std::min(ReadFrames, samples.size() - at));
  frontEnd.Finish();
  // The end pads the audio for the look-ahead and a last block, and a resonator rings on
  // a little: no edge lies further beyond the audio than that.
  const double padding = 2 * frontEnd.EdgeLatencySamples() + EndPaddingSamples * frontEnd.Decimation();
  const double end = (samples.size() + padding) * ClocksPerSecond / rate + 1;
  uint64_t clock = 0, previous = 0;
  bool first = true;
  while (frontEnd.PopEdge(clock)) {
    FUZZ_CHECK(first || clock >= previous, "edges ascend");
    FUZZ_CHECK(static_cast<double>(clock) <= end, "edges lie within the audio");
    previous = clock;
    first = false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeFuzzScratch("veska-fuzz-audio");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return -1;
  const bool raw = (data[0] & RawStreamMark) != 0;
  const uint32_t rawRate = RawRates[data[0] % (sizeof RawRates / sizeof RawRates[0])];
  const uint8_t* bytes = data + 1;
  const size_t count = size - 1;

  std::string error;
  std::unique_ptr<pc::AudioSource> source;
  int fd = -1;
  const std::string path = (FuzzScratch / "audio").string();
  if (raw) {
    fd = memfd_create("raw-audio", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0, "a memory file for the stream");
    FUZZ_CHECK(write(fd, bytes, count) == static_cast<ssize_t>(count), "the stream written");
    lseek(fd, 0, SEEK_SET);
    source = pc::AudioSource::OpenRaw(fd, "stream", rawRate, error);
    FUZZ_CHECK(source != nullptr, "a raw stream at a usable rate opens");
  } else {
    FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr, "the sound file written");
    std::fwrite(bytes, 1, count, file);
    std::fclose(file);
    source = pc::AudioSource::Open(path, pc::DefaultRawAudioRate, error);
    if (!source) {
      FUZZ_CHECK(error.rfind(path, 0) == 0, "a refusal names the file");
      FUZZ_CHECK(error.find('\n') == std::string::npos, "a refusal is one line");
      return 0;
    }
    FUZZ_CHECK(error.empty(), "no refusal for a file that opens");
  }
  const uint32_t rate = source->SampleRate();
  FUZZ_CHECK(rate >= pc::LowestAudioRate, "a usable rate");

  std::vector<float> samples, chunk(ReadFrames);
  for (;;) {
    const size_t n = source->Read(chunk.data(), chunk.size());
    FUZZ_CHECK(n <= chunk.size(), "no more samples than asked");
    if (n == 0) break;
    for (size_t i = 0; i < n; ++i)
      FUZZ_CHECK(std::isfinite(chunk[i]) && chunk[i] >= -1.0f && chunk[i] <= 1.0f, "samples within full scale");
    samples.insert(samples.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
  }
  FUZZ_CHECK(source->Read(chunk.data(), chunk.size()) == 0, "the end stays the end");
  FUZZ_CHECK(source->Error().find('\n') == std::string::npos, "an error at the end is one line");
  if (raw) {
    FUZZ_CHECK(samples.size() == count / 2, "one sample per two bytes");
    FUZZ_CHECK(source->Error().empty() == (count % 2 == 0), "a lone last byte is named, nothing else");
    close(fd);
  }

  pc::HamCommFrontEnd hamcomm(rate);
  CheckEdges(hamcomm, samples, rate);
  pc::ToneFilter toneFilter(rate);
  CheckEdges(toneFilter, samples, rate);
  return 0;
}
