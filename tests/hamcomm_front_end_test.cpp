// The HamComm front end (coupling, comparator, interpolated edge times) and the audio
// sources that feed it.
#include "pc/modem/hamcomm_front_end.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pc/host/audio_source.h"
#include "tests/support/front_end_edges.h"
#include "tests/support/host_files.h"
#include "tests/support/sound_files.h"
#include "tests/support/timer_clock.h"

namespace {

constexpr double ClocksPerSecond = testing_support::TimerClockHz;
constexpr double Pi = 3.14159265358979323846;
constexpr double CouplingTimeConstant = 100e-9 * 100e3;  // 100 nF into 100k
constexpr uint32_t TestRates[] = {8000, 22050, 44100, 48000, 96000};
// The nominal tones of the table, and the 800 Hz that 'C' is recognised on.
constexpr double TestFrequencies[] = {800,  810,  885,  970,  1060, 1160, 1270, 1400, 1530, 1670,
                                      1750, 1830, 1860, 2000, 2135, 2200, 2280, 2400, 2600, 2800};

std::vector<float> Sine(uint32_t rate, double hz, double seconds, double amplitude, double phase) {
  size_t n = static_cast<size_t>(seconds * rate);
  std::vector<float> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<float>(amplitude * std::sin(2 * Pi * hz * i / rate + phase));
  return s;
}

// Rounds to 16-bit steps, as a sound file holds the audio.
std::vector<int16_t> ToPcm16(const std::vector<float>& s) {
  std::vector<int16_t> out(s.size());
  for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<int16_t>(std::lround(std::fmax(-1.0, std::fmin(s[i], 32767.0 / 32768)) * 32768));
  return out;
}
std::vector<float> FromPcm16(const std::vector<int16_t>& s) {
  std::vector<float> out(s.size());
  for (size_t i = 0; i < s.size(); ++i) out[i] = s[i] / 32768.0f;
  return out;
}

std::vector<uint64_t> Edges(uint32_t rate, const std::vector<float>& samples, size_t chunk = 0) {
  pc::HamCommFrontEnd frontEnd(rate);
  return testing_support::AllEdges(frontEnd, samples, chunk);
}

// The circuit's steady state for a sine: the RC high-pass leads by atan(1 / (w RC)), so
// the comparator flips where w t + phase + lead is a multiple of pi.
double AnalogLead(double hz) { return std::atan(1 / (2 * Pi * hz * CouplingTimeConstant)); }

struct Case {
  uint32_t rate;
  double hz;
};
std::string Name(const Case& c) { return std::to_string(c.rate) + " Hz / " + std::to_string(static_cast<int>(c.hz)) + " Hz"; }

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (uint32_t rate : TestRates)
    for (double hz : TestFrequencies) cases.push_back({rate, hz});
  return cases;
}

TEST(HamCommFrontEnd, FullCyclesOfCleanTonesMeasureTheirPeriod) {
  for (const Case& c : AllCases()) {
    // 16-bit audio, a modest level, and a start at an awkward phase.
    std::vector<float> audio = FromPcm16(ToPcm16(Sine(c.rate, c.hz, 0.5, 0.3, 0.7)));
    std::vector<uint64_t> edges = Edges(c.rate, audio);
    double expected = ClocksPerSecond / c.hz;
    size_t periods = 0, within10 = 0, within1 = 0;
    for (size_t i = 0; i + 2 < edges.size(); i += 2) {
      double error = static_cast<double>(edges[i + 2] - edges[i]) - expected;
      ++periods;
      if (std::fabs(error) <= 10) ++within10;
      if (std::fabs(error) <= 1.5) ++within1;
    }
    ASSERT_GE(periods, static_cast<size_t>(0.5 * c.hz) - 2) << Name(c);
    EXPECT_GE(within10, periods * 99 / 100) << Name(c);
    // In practice far better: within a clock and a half of rounding nearly everywhere.
    EXPECT_GE(within1, periods * 98 / 100) << Name(c);
  }
}

// Above 8 kHz the audio band's low-pass delays every crossing of a steady tone by the same
// time (its phase at that frequency), so periods stay exact; at 8 kHz there is no delay.
TEST(HamCommFrontEnd, SettledEdgesFollowTheCircuitsCrossingsAtAConstantDelay) {
  const double phase = 0.3;
  for (const Case& c : AllCases()) {
    std::vector<float> audio = Sine(c.rate, c.hz, 0.3, 0.5, phase);
    std::vector<uint64_t> edges = Edges(c.rate, audio);
    const double w = 2 * Pi * c.hz;
    const double lead = AnalogLead(c.hz);
    double earliest = 1e300, latest = -1e300;
    long lastK = -1;
    size_t checked = 0;
    for (uint64_t e : edges) {
      double t = e / ClocksPerSecond;
      // Five time constants after the start the capacitor's charge-up has died away.
      if (t < 5 * CouplingTimeConstant || t > 0.3 - 0.005) continue;
      // The crossing of the circuit that this edge follows: the latest one not after it,
      // allowing for an edge a rounding early.
      long k = static_cast<long>(std::floor((w * t + phase + lead) / Pi + 0.1));
      if (lastK >= 0) {
        EXPECT_EQ(k, lastK + 1) << Name(c) << " at clock " << e << ": a crossing missed or doubled";
      }
      lastK = k;
      double analytic = (k * Pi - phase - lead) / w * ClocksPerSecond;
      double delay = e - analytic;
      earliest = std::fmin(earliest, delay);
      latest = std::fmax(latest, delay);
      ++checked;
    }
    const double window = 0.3 - 0.005 - 5 * CouplingTimeConstant;
    EXPECT_GE(checked + 1, static_cast<size_t>(2 * c.hz * window)) << Name(c);
    // Half a clock of rounding either way plus the small phase error of the digital filters.
    EXPECT_LE(latest - earliest, 1.5) << Name(c);
    if (c.rate == 8000) {
      EXPECT_LE(std::fmax(std::fabs(earliest), std::fabs(latest)), 0.75) << Name(c);
    } else {
      // Less than half a cycle of the tone: the edge still follows its own crossing.
      EXPECT_LT(latest, ClocksPerSecond / c.hz / 2) << Name(c);
    }
  }
}

// A five-tone call, exact silence, band-limited-ish noise, a DC step and a tone that
// starts on the opposite half-wave: the kinds of audio a receiver gives.
std::vector<float> MixedAudio(uint32_t rate) {
  std::vector<float> audio;
  auto append = [&audio](const std::vector<float>& part) { audio.insert(audio.end(), part.begin(), part.end()); };
  for (double hz : {1060.0, 1160.0, 1270.0, 2600.0, 1400.0}) append(Sine(rate, hz, 0.07, 0.4, 0));
  append(std::vector<float>(rate / 5, 0.0f));
  std::mt19937 random(12345);
  std::normal_distribution<float> gauss(0.0f, 0.1f);
  float smooth = 0;
  for (uint32_t i = 0; i < rate / 4; ++i) append({smooth = 0.6f * smooth + gauss(random)});
  append(std::vector<float>(rate / 10, 0.25f));
  append(Sine(rate, 2800, 0.05, 0.2, Pi));
  return audio;
}

TEST(HamCommFrontEnd, AnyChunkingGivesTheSameEdges) {
  for (uint32_t rate : TestRates) {
    std::vector<float> audio = MixedAudio(rate);
    std::vector<uint64_t> whole = Edges(rate, audio);
    ASSERT_GT(whole.size(), 1000u) << rate;
    for (size_t chunk : {1u, 7u, 4096u}) EXPECT_EQ(Edges(rate, audio, chunk), whole) << rate << " Hz in chunks of " << chunk;
  }
}

TEST(HamCommFrontEnd, EdgesAscendAndCountTheSignChanges) {
  for (uint32_t rate : TestRates) {
    std::vector<float> audio = MixedAudio(rate);
    std::vector<uint64_t> edges = Edges(rate, audio);
    for (size_t i = 1; i < edges.size(); ++i) ASSERT_LE(edges[i - 1], edges[i]) << rate << " Hz, edge " << i;
    // The last edge lies within the audio.
    EXPECT_LE(edges.back(), static_cast<uint64_t>(audio.size() * ClocksPerSecond / rate)) << rate;
  }
}

TEST(HamCommFrontEnd, SilenceAndSteadyLevelsGiveNoEdges) {
  struct Quiet {
    const char* what;
    float level;
  };
  for (uint32_t rate : TestRates) {
    for (Quiet q : {Quiet{"digital silence", 0.0f}, Quiet{"a steady positive level", 0.5f},
                    Quiet{"a steady negative level", -0.7f}}) {
      std::vector<float> audio(rate * 2, q.level);
      EXPECT_TRUE(Edges(rate, audio).empty()) << q.what << " at " << rate << " Hz";
    }
  }
}

TEST(HamCommFrontEnd, ATonesEdgesStopWhenItEndsInSilence) {
  const uint32_t rate = 22050;
  std::vector<float> audio = Sine(rate, 1530, 0.2, 0.5, 0);
  audio.resize(audio.size() + rate * 3, 0.0f);
  std::vector<uint64_t> edges = Edges(rate, audio);
  ASSERT_FALSE(edges.empty());
  // At most one more flip while the coupling capacitor discharges, none afterwards.
  EXPECT_LE(edges.back(), static_cast<uint64_t>((0.2 + 0.001) * ClocksPerSecond));
  EXPECT_NEAR(static_cast<double>(edges.size()), 2 * 1530 * 0.2, 2);
}

TEST(HamCommFrontEnd, EdgesAreKnownWithinTheLookAhead) {
  // The machine refills audio ahead of its clock; every edge must be out by the time the
  // samples just after it are in.
  for (uint32_t rate : TestRates) {
    std::vector<float> audio = Sine(rate, 2800, 0.1, 0.5, 0.2);
    pc::HamCommFrontEnd frontEnd(rate);
    uint64_t clock;
    size_t popped = 0;
    for (size_t i = 0; i < audio.size(); ++i) {
      frontEnd.Push(&audio[i], 1);
      while (frontEnd.PopEdge(clock)) {
        ++popped;
        double edgeSample = clock * rate / ClocksPerSecond;
        // Without halvings: an edge between samples n - 1 and n is out once sample
        // n + LookAheadSamples is in.
        // The edge's own rounding to a whole clock may put it half a clock later.
        const double rounding = 0.5 * rate / ClocksPerSecond + 1e-6;
        EXPECT_LE(static_cast<double>(i), edgeSample + frontEnd.EdgeLatencySamples() + rounding) << rate;
      }
    }
    frontEnd.Finish();
    size_t late = 0;
    while (frontEnd.PopEdge(clock)) ++late;
    // Only the edges within the last look-ahead wait for the end of the audio.
    EXPECT_LE(late, static_cast<size_t>(2 * 2800.0 * frontEnd.EdgeLatencySamples() / rate) + 1) << rate;
    EXPECT_GT(popped, 500u) << rate;
  }
}

TEST(HamCommFrontEnd, EdgeTimesDoNotDependOnTheLevel) {
  for (uint32_t rate : TestRates) {
    std::vector<uint64_t> loud = Edges(rate, Sine(rate, 1830, 0.2, 0.95, 1.0));
    std::vector<uint64_t> quiet = Edges(rate, FromPcm16(ToPcm16(Sine(rate, 1830, 0.2, 0.01, 1.0))));
    ASSERT_EQ(loud.size(), quiet.size()) << rate;
    for (size_t i = 0; i < loud.size(); ++i)
      EXPECT_NEAR(static_cast<double>(loud[i]), static_cast<double>(quiet[i]), 2.0) << rate << " Hz, edge " << i;
  }
}

TEST(HamCommFrontEnd, OnlySignChangesAreEdges) {
  // Audio that starts on a negative level flips nothing at its start; the step up to a
  // positive level is one edge, timed within the step's sample interval. Halvings spread
  // the step over their kernels (1.5 input samples each way for each input sample they
  // halve away) and leave circuit samples further apart to interpolate between.
  for (uint32_t rate : {8000u, 22050u, 44100u, 48000u, 96000u}) {
    std::vector<float> audio(rate / 10, -0.5f);
    audio.resize(audio.size() + rate / 10, 0.5f);
    std::vector<uint64_t> edges = Edges(rate, audio);
    ASSERT_EQ(edges.size(), 1u) << rate;
    const double spread = (pc::HamCommFrontEnd(rate).Decimation() - 1) * 2.5;
    const double stepSample = rate / 10;
    EXPECT_GE(static_cast<double>(edges[0]), std::floor((stepSample - 1 - spread) * ClocksPerSecond / rate)) << rate;
    EXPECT_LE(static_cast<double>(edges[0]), std::ceil((stepSample + spread) * ClocksPerSecond / rate)) << rate;
  }
}

// ---- audio sources ----

class AudioFiles : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string WriteSound(const std::string& name, int format, uint32_t rate, int channels,
                         const std::vector<int16_t>& interleaved) {
    std::string path = Path(name);
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (!f) return path;
    EXPECT_EQ(sf_write_short(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size())),
              static_cast<sf_count_t>(interleaved.size()));
    sf_close(f);
    return path;
  }

  std::string WriteBytes(const std::string& name, const std::string& bytes) {
    std::string path = Path(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }

  static std::string RawBytes(const std::vector<int16_t>& samples) {
    std::string bytes;
    for (int16_t s : samples) {
      bytes.push_back(static_cast<char>(s & 0xFF));
      bytes.push_back(static_cast<char>((s >> 8) & 0xFF));
    }
    return bytes;
  }

  testing_support::ScratchDirectory scratch_{"veska-audio"};
  std::string dir_ = scratch_.Path().string();
};

std::vector<float> ReadAll(pc::AudioSource& source, size_t readSize) {
  std::vector<float> out, buffer(readSize);
  for (size_t n; (n = source.Read(buffer.data(), readSize)) > 0;) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  return out;
}

std::vector<int16_t> CallPcm(uint32_t rate) { return ToPcm16(MixedAudio(rate)); }

TEST_F(AudioFiles, WaveFlacAndRawStreamGiveTheSameEdges) {
  for (uint32_t rate : TestRates) {
    std::vector<int16_t> pcm = CallPcm(rate);
    std::vector<uint64_t> expected = Edges(rate, FromPcm16(pcm));
    std::string wav = WriteSound("call.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, pcm);
    std::string flac = WriteSound("call.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, rate, 1, pcm);
    std::string raw = WriteBytes("call.raw", RawBytes(pcm));
    for (const std::string& path : {wav, flac}) {
      for (size_t readSize : {1u, 333u, 4096u}) {
        std::string error;
        auto source = pc::AudioSource::Open(path, 0, error);
        ASSERT_TRUE(source) << error;
        EXPECT_EQ(source->SampleRate(), rate);
        std::vector<float> audio = ReadAll(*source, readSize);
        EXPECT_TRUE(source->Error().empty()) << source->Error();
        EXPECT_EQ(Edges(rate, audio), expected) << path << " read " << readSize << " at a time";
      }
    }
    int fd = ::open(raw.c_str(), O_RDONLY);
    std::string error;
    auto source = pc::AudioSource::OpenRaw(fd, "call.raw", rate, error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(Edges(rate, ReadAll(*source, 1000)), expected) << "raw at " << rate;
    EXPECT_TRUE(source->Error().empty());
    ::close(fd);
  }
}

TEST_F(AudioFiles, A16BitWaveReadsAsLibsndfileScalesIt) {
  // Runs of zeros (read without converting) between samples of every size and sign.
  std::vector<int16_t> pcm(20000, 0);
  std::mt19937 random(5);
  std::uniform_int_distribution<int> value(-32768, 32767);
  for (size_t i = 0; i < pcm.size(); ++i)
    if ((i / 700) % 2 == 1 || i % 97 == 0) pcm[i] = static_cast<int16_t>(value(random));
  pcm.back() = -32768;
  std::string wav = WriteSound("mixed.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, pcm);
  const std::vector<float> expected = testing_support::ReadSound(wav).samples;
  ASSERT_EQ(expected.size(), pcm.size());
  for (size_t readSize : {1u, 31u, 32u, 33u, 4096u, 65536u}) {
    std::string error;
    auto source = pc::AudioSource::Open(wav, 0, error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(ReadAll(*source, readSize), expected) << "read " << readSize << " at a time";
    EXPECT_TRUE(source->Error().empty()) << source->Error();
  }
}

TEST_F(AudioFiles, RawStreamInRaggedPiecesGivesTheSameSamples) {
  const uint32_t rate = 22050;
  std::vector<int16_t> pcm = CallPcm(rate);
  std::string bytes = RawBytes(pcm);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Pieces of odd lengths split samples between writes.
  std::thread writer([&bytes, fd = fds[1]] {
    size_t pieces[] = {1, 3, 2, 1001, 7, 4096, 5};
    for (size_t at = 0, i = 0; at < bytes.size(); ++i) {
      size_t n = std::min(pieces[i % 7], bytes.size() - at);
      EXPECT_EQ(::write(fd, bytes.data() + at, n), static_cast<ssize_t>(n));
      at += n;
    }
    ::close(fd);
  });
  std::string error;
  auto source = pc::AudioSource::OpenRaw(fds[0], "pipe", rate, error);
  ASSERT_TRUE(source) << error;
  std::vector<float> audio = ReadAll(*source, 777);
  writer.join();
  ::close(fds[0]);
  EXPECT_TRUE(source->Error().empty()) << source->Error();
  EXPECT_EQ(audio, FromPcm16(pcm));
}

TEST_F(AudioFiles, DashReadsRawFromStandardInputAtTheGivenRate) {
  std::vector<int16_t> pcm = ToPcm16(Sine(11025, 1400, 0.1, 0.5, 0));
  std::string raw = WriteBytes("in.raw", RawBytes(pcm));
  int saved = ::dup(STDIN_FILENO);
  int fd = ::open(raw.c_str(), O_RDONLY);
  ASSERT_EQ(::dup2(fd, STDIN_FILENO), STDIN_FILENO);
  ::close(fd);
  std::string error;
  auto source = pc::AudioSource::Open("-", 11025, error);
  std::vector<float> audio;
  if (source) audio = ReadAll(*source, 4096);
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(source->SampleRate(), 11025u);
  EXPECT_EQ(audio, FromPcm16(pcm));
}

TEST_F(AudioFiles, RawStreamEndingInHalfASampleIsTruncated) {
  std::vector<int16_t> pcm = ToPcm16(Sine(8000, 1000, 0.01, 0.5, 0));
  std::string raw = WriteBytes("odd.raw", RawBytes(pcm) + "\x12");
  int fd = ::open(raw.c_str(), O_RDONLY);
  std::string error;
  auto source = pc::AudioSource::OpenRaw(fd, "standard input", 8000, error);
  ASSERT_TRUE(source);
  EXPECT_EQ(ReadAll(*source, 64).size(), pcm.size());  // nothing before the cut is lost
  EXPECT_NE(source->Error().find("standard input"), std::string::npos) << source->Error();
  EXPECT_NE(source->Error().find("truncated"), std::string::npos) << source->Error();
  ::close(fd);
}

TEST_F(AudioFiles, OnlyTheFirstChannelIsHeard) {
  const uint32_t rate = 22050;
  std::vector<int16_t> left = ToPcm16(Sine(rate, 1160, 0.2, 0.5, 0));
  std::vector<int16_t> right = ToPcm16(Sine(rate, 2400, 0.2, 0.5, 0));
  std::vector<int16_t> stereo;
  for (size_t i = 0; i < left.size(); ++i) {
    stereo.push_back(left[i]);
    stereo.push_back(right[i]);
  }
  std::string path = WriteSound("stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, stereo);
  std::string error;
  auto source = pc::AudioSource::Open(path, 0, error);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(ReadAll(*source, 100), FromPcm16(left));
}

TEST_F(AudioFiles, WaveOfUnknownLengthFromAPipeIsNotTruncated) {
  // What a program writing WAV into a pipe leaves: data and RIFF sizes of 0x7FFFF000.
  std::vector<int16_t> pcm = ToPcm16(Sine(8000, 1000, 0.05, 0.5, 0));
  std::string path = WriteSound("piped.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, pcm);
  FILE* f = std::fopen(path.c_str(), "r+b");
  const unsigned char unknown[4] = {0x00, 0xF0, 0xFF, 0x7F};
  std::fseek(f, 4, SEEK_SET);
  std::fwrite(unknown, 1, 4, f);
  std::fseek(f, 40, SEEK_SET);  // the data chunk's size in a plain 44-byte header
  std::fwrite(unknown, 1, 4, f);
  std::fclose(f);
  std::string error;
  auto source = pc::AudioSource::Open(path, 0, error);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(ReadAll(*source, 256).size(), pcm.size());
  EXPECT_EQ(source->Error(), "");
}

TEST_F(AudioFiles, LowestRateIsAcceptedAndOneBelowRefused) {
  std::vector<int16_t> pcm = ToPcm16(Sine(8000, 1000, 0.05, 0.5, 0));
  std::string error;
  EXPECT_TRUE(pc::AudioSource::Open(WriteSound("r8000.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, pcm), 0, error)) << error;
  std::string low = WriteSound("r7999.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 7999, 1, pcm);
  error.clear();
  EXPECT_FALSE(pc::AudioSource::Open(low, 0, error));
  EXPECT_NE(error.find(low), std::string::npos) << error;
  EXPECT_NE(error.find("7999"), std::string::npos) << error;
  for (uint32_t rawRate : {7999u, 0u}) {
    error.clear();
    EXPECT_FALSE(pc::AudioSource::Open("-", rawRate, error)) << rawRate;
    EXPECT_NE(error.find(std::to_string(rawRate) + " Hz"), std::string::npos) << error;
  }
  error.clear();
  EXPECT_TRUE(pc::AudioSource::Open("-", 8000, error)) << error;
}

TEST_F(AudioFiles, UnreadableFilesAreRefusedWithTheirNameAndCause) {
  std::mt19937 random(7);
  std::string garbage;
  for (int i = 0; i < 5000; ++i) garbage.push_back(static_cast<char>(random()));
  std::vector<int16_t> pcm = ToPcm16(Sine(8000, 1000, 0.5, 0.5, 0));
  std::string wav = WriteSound("header.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, pcm);
  ASSERT_EQ(::truncate(wav.c_str(), 30), 0);  // cut inside the header
  struct Bad {
    std::string path, cause;
  };
  for (const Bad& bad : {Bad{Path("missing.wav"), "No such file"},
                         Bad{WriteBytes("garbage.wav", garbage), "not a sound file"},
                         Bad{WriteBytes("empty.wav", ""), "empty"},
                         Bad{wav, "not a sound file"},
                         Bad{dir_, "directory"}}) {
    std::string error;
    EXPECT_FALSE(pc::AudioSource::Open(bad.path, 0, error)) << bad.path;
    EXPECT_EQ(error.rfind(bad.path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(bad.cause), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST_F(AudioFiles, TruncatedFilesDeliverWhatThereIsThenReportTheCut) {
  std::vector<int16_t> pcm = ToPcm16(Sine(8000, 1000, 1.0, 0.5, 0));
  struct Cut {
    const char* name;
    int format;
    long keepBytes;
  };
  for (const Cut& cut : {Cut{"cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 10000},
                         Cut{"odd.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 10001},
                         Cut{"cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 3000}}) {
    std::string path = WriteSound(cut.name, cut.format, 8000, 1, pcm);
    ASSERT_EQ(::truncate(path.c_str(), cut.keepBytes), 0);
    std::string error;
    auto source = pc::AudioSource::Open(path, 0, error);
    ASSERT_TRUE(source) << cut.name << ": " << error;
    std::vector<float> audio = ReadAll(*source, 512);
    EXPECT_GT(audio.size(), 1000u) << cut.name;
    EXPECT_LT(audio.size(), pcm.size()) << cut.name;
    for (size_t i = 0; i < audio.size(); ++i) ASSERT_EQ(audio[i], pcm[i] / 32768.0f) << cut.name << " sample " << i;
    EXPECT_EQ(source->Error().rfind(path + ": truncated", 0), 0u) << cut.name << ": " << source->Error();
    EXPECT_EQ(source->Read(audio.data(), 1), 0u);
  }
}

TEST_F(AudioFiles, FloatFilesAreHeldWithinFullScale) {
  std::vector<float> samples = {0.5f, 2.0f, -3.0f, -0.25f, NAN, INFINITY};
  std::string path = Path("float.wav");
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  sf_write_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
  std::string error;
  auto source = pc::AudioSource::Open(path, 0, error);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(ReadAll(*source, 16), (std::vector<float>{0.5f, 1.0f, -1.0f, -0.25f, 0.0f, 0.0f}));
}

}  // namespace

namespace {
// Triangular dither of a 16-bit recording: what sox leaves in a "silent" pause.
std::vector<float> Dither(uint32_t rate, double seconds, uint32_t seed) {
  std::vector<float> s(static_cast<size_t>(seconds * rate));
  uint32_t x = seed;
  auto next = [&x] {
    x = x * 1664525u + 1013904223u;
    return static_cast<double>(x >> 8) / (1u << 24);
  };
  for (float& v : s) v = static_cast<float>((next() - next()) / 32768.0);
  return s;
}
}  // namespace

TEST(HamCommFrontEnd, LevelsBelowTheOpAmpsOffsetFlipNothing) {
  for (uint32_t rate : TestRates) {
    for (uint32_t seed : {1u, 2u, 3u}) EXPECT_TRUE(Edges(rate, Dither(rate, 1.0, seed)).empty()) << rate;
    EXPECT_TRUE(Edges(rate, Sine(rate, 1060, 0.5, 0.0005, 0)).empty()) << rate << ": a tone at -66 dB";
  }
}

// The op-amp's offset is about -60 dB of full scale (1/1024): a tone half as high again
// flips the comparator on every half cycle, a tone at half of it (above) never.
TEST(HamCommFrontEnd, ATonesJustAboveTheOpAmpsOffsetFlipItEveryHalfCycle) {
  constexpr double OffsetLevel = 1.0 / 1024;
  constexpr double Hz = 1060, Seconds = 0.5;
  for (uint32_t rate : TestRates) {
    std::vector<uint64_t> edges = Edges(rate, Sine(rate, Hz, Seconds, 1.5 * OffsetLevel, 0));
    EXPECT_NEAR(static_cast<double>(edges.size()), 2 * Hz * Seconds, 4) << rate;
  }
}

TEST(HamCommFrontEnd, ATonesEdgesAreTimedAtTheirZeroCrossingsAfterDither) {
  // Dither before the tone must neither add edges nor move the tone's own ones.
  for (uint32_t rate : TestRates) {
    std::vector<float> tone = Sine(rate, 1400, 0.1, 0.5, 0);
    std::vector<float> quiet(rate / 5, 0.0f);
    std::vector<float> clean = quiet;
    clean.insert(clean.end(), tone.begin(), tone.end());
    std::vector<float> dithered = Dither(rate, 0.2, 7);
    dithered.resize(quiet.size(), 0.0f);
    dithered.insert(dithered.end(), tone.begin(), tone.end());
    std::vector<uint64_t> a = Edges(rate, clean), b = Edges(rate, dithered);
    ASSERT_EQ(a.size(), b.size()) << rate;
    // The first edge of each follows the coupling's settling, so compare from the second.
    for (size_t i = 1; i < a.size(); ++i)
      EXPECT_NEAR(static_cast<double>(a[i]), static_cast<double>(b[i]), 2.0) << rate << " Hz, edge " << i;
  }
}

TEST(HamCommFrontEnd, SoundAboveTheAudioBandDoesNotReachTheComparator) {
  // A tone with an equally strong whistle at 9 kHz, as a wide-band receiver or an SDR may
  // deliver: without the audio band the whistle would add crossings of its own.
  for (uint32_t rate : {22050u, 48000u}) {
    std::vector<float> tone = Sine(rate, 1400, 0.5, 0.3, 0.2);
    std::vector<float> whistle = Sine(rate, 9000, 0.5, 0.3, 0);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] += whistle[i];
    std::vector<uint64_t> edges = Edges(rate, tone);
    const double expected = ClocksPerSecond / 1400;
    size_t periods = 0, within10 = 0;
    for (size_t i = 0; i + 2 < edges.size(); i += 2) {
      ++periods;
      if (std::fabs(static_cast<double>(edges[i + 2] - edges[i]) - expected) <= 10) ++within10;
    }
    EXPECT_NEAR(static_cast<double>(edges.size()), 2 * 1400 * 0.5, 4) << rate;
    EXPECT_GE(within10, periods * 99 / 100) << rate;
  }
}
