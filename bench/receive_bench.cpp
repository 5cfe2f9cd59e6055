// How fast the virtual PC's receive side runs: an hour of receiver audio (squelched
// silence, an open squelch on nothing but noise, and five-tone calls) through the
// HamComm front end, the 8250, the 8259A and SerialInterruptHandler into the period mailbox,
// which is polled as the receive loop polls it. Prints audio seconds per CPU second for
// each kind of audio and for the whole hour, and beside it what reading the sound file
// alone and reading plus the front end alone cost, so the rest is the machine's share.
//
//   receive_bench [sample rate]     (22050 unless given)
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "program/program_image.h"
#include "codec/tone_classifier.h"
#include "codec/tone_tables.h"
#include "platform/platform.h"
#include "hardware/serial_interrupt.h"
#include "hardware/serial_port.h"
#include "platform/pic.h"
#include "pc/host/audio_source.h"
#include "pc/modem/hamcomm_front_end.h"
#include "pc/station/machine_api.h"

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr uint32_t DefaultRate = 22050;
constexpr uint16_t ComPort1 = 0x3F8;
constexpr uint8_t ComIrq = 4;

// The hour: 40 minutes squelched, 15 minutes of open squelch on noise, 5 minutes of calls.
// The noise is measured twice, as white noise over the whole band of the sound file (the
// most zero crossings a file of that rate can hold) and as a receiver's audio band
// delivers it, 300 to 3000 Hz; the first is not part of the hour.
constexpr double SilenceSeconds = 40 * 60;
constexpr double NoiseSeconds = 15 * 60;
constexpr double CallSeconds = 5 * 60;
constexpr double ReceiverLowHz = 300;
constexpr double ReceiverHighHz = 3000;

constexpr double NoiseRms = 0.3;  // an open squelch: the receiver's hiss near full level
constexpr double ToneAmplitude = 0.5;
constexpr double CallNoiseRms = 0.02;  // about 25 dB below the tones
constexpr double ToneMs = 70;
constexpr int CallTones = 5;
constexpr double CallPauseSeconds = 1.65;  // a call and its pause: 2 s
constexpr size_t Block = 1 << 16;

enum class Kind { Silence, WhiteNoise, Noise, Calls };

const char* NameOf(Kind kind) {
  switch (kind) {
    case Kind::Silence: return "squelched silence";
    case Kind::WhiteNoise: return "white noise";
    case Kind::Noise: return "receiver noise";
    case Kind::Calls: return "calls";
  }
  return "";
}

// A second-order Butterworth section (bilinear transform), high- or low-pass.
class Biquad {
 public:
  Biquad(double rate, double cornerHz, bool highPass) {
    double w = 2 * Pi * cornerHz / rate, c = std::cos(w), alpha = std::sin(w) / std::sqrt(2.0);
    double a0 = 1 + alpha;
    double edge = highPass ? (1 + c) / 2 : (1 - c) / 2;
    b0_ = edge / a0;
    b1_ = (highPass ? -2 : 2) * edge / a0;
    b2_ = b0_;
    a1_ = -2 * c / a0;
    a2_ = (1 - alpha) / a0;
  }
  double Step(double x) {
    double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  double b0_, b1_, b2_, a1_, a2_;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// Writes `seconds` of one kind of audio as a 16-bit sound file, block by block.
bool WriteAudio(const std::string& path, uint32_t rate, Kind kind, double seconds, unsigned seed) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "receive_bench: cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return false;
  }
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::uniform_int_distribution<int> digit(1, 10);
  const size_t total = static_cast<size_t>(seconds * rate);
  const size_t toneSamples = static_cast<size_t>(ToneMs / 1000 * rate);
  const size_t callSamples = CallTones * toneSamples + static_cast<size_t>(CallPauseSeconds * rate);
  Biquad highPass(rate, ReceiverLowHz, true), lowPass(rate, ReceiverHighHz, false);
  // White noise of this level keeps about NoiseRms in the receiver's band.
  const double bandNoiseRms = NoiseRms * std::sqrt(rate / 2.0 / (ReceiverHighHz - ReceiverLowHz));
  std::vector<float> block(Block);
  int tones[CallTones] = {};
  for (size_t done = 0; done < total;) {
    size_t n = total - done < Block ? total - done : Block;
    for (size_t i = 0; i < n; ++i) {
      size_t at = done + i;
      double v = 0;
      if (kind == Kind::WhiteNoise) {
        v = NoiseRms * noise(random);
      } else if (kind == Kind::Noise) {
        v = lowPass.Step(highPass.Step(bandNoiseRms * noise(random)));
      } else if (kind == Kind::Calls) {
        size_t inCall = at % callSamples;
        if (inCall == 0)
          for (int& t : tones) t = digit(random);
        if (inCall < CallTones * toneSamples) {
          int row = tones[inCall / toneSamples];
          v = ToneAmplitude * std::sin(2 * Pi * ToneFrequencyHz[row] * static_cast<double>(at) / rate) +
              CallNoiseRms * noise(random);
        }
      }
      block[i] = static_cast<float>(v);
    }
    sf_write_float(file, block.data(), static_cast<sf_count_t>(n));
    done += n;
  }
  sf_close(file);
  return true;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

struct Run {
  double cpuSeconds = 0;
  uint64_t periods = 0;
  uint64_t tonePeriods = 0;
};

// Boots a machine on the file, installs the hardware and takes every period from the
// mailbox until the end-of-recording key arrives.
Run Receive(const std::string& path) {
  pc::MachineOptions options;
  options.audioPath = path;
  options.frontEnd = "hamcomm";  // the front end whose cost alone the last columns show
  options.captureConsole = true;
  options.recordPortLog = false;
  options.modemBase = ComPort1;
  options.modemIrq = ComIrq;
  Run run;
  double start = CpuSeconds();
  pc::PowerOn(options, {});
  ResetProgramImage();
  const IrqLine& line = *FindIrqLine(ComIrq);
  PortConfig = PortSettings{ComPort1, line.irq, line.vector, line.masterPriorityCommand, line.slavePriorityCommand};
  InstallHardware();
  for (;;) {
    if (EdgeMailbox.PeriodReady != 0) {
      EdgeMailbox.PeriodReady = 0;
      uint16_t period = EdgeMailbox.MeasuredPeriod;
      ++run.periods;
      if (ClassifyPeriod(period) != NoTone) ++run.tonePeriods;
    }
    if (BiosKeyWaiting()) break;
  }
  RestoreHardware();
  pc::PowerOff();
  run.cpuSeconds = CpuSeconds() - start;
  return run;
}

// The same file through the sound-file reader alone, and through the reader and the
// HamComm front end, without the machine: what the rest of the receive side costs is the
// difference to Receive.
struct ModemCost {
  double readSeconds = 0;
  double convertSeconds = 0;
  uint64_t edges = 0;
};

ModemCost MeasureModem(const std::string& path) {
  ModemCost cost;
  std::string error;
  std::vector<float> buffer(Block);
  for (int withFrontEnd = 0; withFrontEnd < 2; ++withFrontEnd) {
    double start = CpuSeconds();
    std::unique_ptr<pc::AudioSource> source = pc::AudioSource::Open(path, DefaultRate, error);
    if (!source) {
      std::fprintf(stderr, "receive_bench: %s\n", error.c_str());
      return cost;
    }
    pc::HamCommFrontEnd frontEnd(source->SampleRate());
    uint64_t clock;
    for (size_t n; (n = source->Read(buffer.data(), buffer.size())) > 0;) {
      if (withFrontEnd == 0) continue;
      frontEnd.Push(buffer.data(), n);
      while (frontEnd.PopEdge(clock)) ++cost.edges;
    }
    frontEnd.Finish();
    while (frontEnd.PopEdge(clock)) ++cost.edges;
    (withFrontEnd ? cost.convertSeconds : cost.readSeconds) = CpuSeconds() - start;
  }
  return cost;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t rate = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : DefaultRate;
  constexpr uint32_t LowestRate = 8000, HighestRate = 384000;
  if (rate < LowestRate || rate > HighestRate) {
    std::fprintf(stderr, "usage: receive_bench [sample rate from 8000 to 384000 Hz]\n");
    return 2;
  }
  struct Part {
    Kind kind;
    double seconds;
  };
  const Part parts[] = {{Kind::WhiteNoise, NoiseSeconds},
                        {Kind::Silence, SilenceSeconds},
                        {Kind::Noise, NoiseSeconds},
                        {Kind::Calls, CallSeconds}};

  std::filesystem::path dir = std::filesystem::temp_directory_path();
  std::printf("receive side, %u Hz audio, one hour: %.0f min silence, %.0f min noise, %.0f min calls\n", rate,
              SilenceSeconds / 60, NoiseSeconds / 60, CallSeconds / 60);
  std::printf("%-18s %8s %8s %13s %10s %10s | %8s %8s %10s\n", "audio", "seconds", "cpu s", "audio s/cpu s",
              "periods", "tone", "read s", "+conv s", "edges");
  double totalAudio = 0, totalCpu = 0;
  unsigned seed = 1;
  for (const Part& part : parts) {
    std::string path = (dir / ("receive_bench_" + std::to_string(::getpid()) + "_" + std::to_string(seed) + ".wav")).string();
    if (!WriteAudio(path, rate, part.kind, part.seconds, seed++)) return 1;
    Run run = Receive(path);
    ModemCost modem = MeasureModem(path);
    std::filesystem::remove(path);
    if (part.kind != Kind::WhiteNoise) {
      totalAudio += part.seconds;
      totalCpu += run.cpuSeconds;
    }
    std::printf("%-18s %8.0f %8.3f %13.0f %10llu %10llu | %8.3f %8.3f %10llu\n", NameOf(part.kind), part.seconds,
                run.cpuSeconds, part.seconds / run.cpuSeconds, static_cast<unsigned long long>(run.periods),
                static_cast<unsigned long long>(run.tonePeriods), modem.readSeconds, modem.convertSeconds,
                static_cast<unsigned long long>(modem.edges));
  }
  std::printf("%-18s %8.0f %8.3f %13.0f\n", "the whole hour", totalAudio, totalCpu, totalAudio / totalCpu);
  return 0;
}
