// Side by side on the same recordings: veska with the tone filter, veska with the HamComm
// front end, and multimon-ng (-a ZVEI1). Every recording is generated here from a seed:
// five-tone calls at -20 dBFS in white noise over the whole band (SNR = the tone's power
// A^2/2 over all the noise power), frequency offsets, short tones, calls in pairs close
// together, noise alone, speech (espeak-ng), two hours with a call every 20 s, one in
// continuous noise and one squelched, and an hour of digital silence. Each file is
// decoded by all three in the same run, then deleted.
//
// Prints one table: calls found, false calls (five-character calls that were not sent),
// and audio seconds per CPU second of the whole program, with the filter's speed over
// multimon-ng's; then the cycles that noise, speech and the hours let through as tones,
// and, from the two front ends alone, how soon the vote decides a tone and how an 'L'
// is read; then the siren detector's sensitivity: the SNR at which 95 % of sirens are found.
//
// Then the other five-tone sets: for each, calls of that set in the same SNR sweep, decoded
// by veska --tones SET and by multimon-ng's demodulator of that set, and calls of one set
// on a station listening for another that shares none of its tones (every call it logs is
// false).
//
//   compare_decoders [--quick] [--seed N] [--veska PATH] [--only NAME] [--keep DIR] [--rate N] [--sets-only]
//
// --quick makes every recording short (a smoke run, which fails unless the filter finds
// every call at 20 dB); --only runs one recording; --keep writes the recordings into DIR
// and leaves them there; --rate writes them at N Hz instead of 22050 (multimon-ng, which
// reads only 22050 Hz, is then left out). veska is looked for beside this program unless given.
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codec/tone_classifier.h"
#include "codec/tone_sets.h"
#include "codec/tone_tables.h"
#include "pc/modem/hamcomm_front_end.h"
#include "pc/modem/siren_detector.h"
#include "pc/modem/tone_filter.h"
#include "platform/pit.h"

namespace {

constexpr uint32_t MultimonRate = 22050;  // multimon-ng's own rate: no resampling for either
constexpr uint32_t SpeechRate = 22050;    // what espeak-ng writes
uint32_t Rate = MultimonRate;             // of the recordings; multimon-ng runs only at its own
constexpr double Pi = 3.14159265358979323846;
constexpr double TimerClocksPerSecond = Pit::ClockHz;
constexpr double ToneAmplitude = 0.1;  // -20 dBFS
constexpr double ToneSeconds = 0.070;
constexpr double CallGapSeconds = 1.2;  // between calls: longer than a sequence takes to close
constexpr double LeadInSeconds = 0.5;
constexpr int CallsPerPoint = 60;
constexpr double HourSeconds = 3600;
constexpr double HourCallEvery = 20;
constexpr double NoiseAloneSeconds = 600;
constexpr double SpeechSeconds = 600;
constexpr double SpeechPeak = 0.5;
constexpr double SquelchOpenSeconds = 0.3;  // noise before and after a call on squelched audio
constexpr int CallLength = 5;
constexpr const char* StartTime = "2024-03-04T09:00";
constexpr const char* Port = "$3f8,4";
constexpr size_t WriteBlock = 1 << 16;

// ZVEI-1 on the air: the digits and the repeat tone.
double DigitHz(char c) {
  static const double hz[] = {2400, 1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200};
  return c == 'E' ? 2600 : hz[c - '0'];
}

std::string RandomCall(std::mt19937& random) {
  std::uniform_int_distribution<int> digit(0, 9);
  std::string call;
  for (int i = 0; i < CallLength; ++i) call += static_cast<char>('0' + digit(random));
  return call;
}

// As sent: a digit equal to the tone before it is sent as the repeat tone (11111 is 1E1E1).
std::string OnAir(const std::string& call) {
  std::string tones = call;
  for (size_t i = 1; i < call.size(); ++i)
    if (call[i] == call[i - 1] && tones[i - 1] != 'E') tones[i] = 'E';
  return tones;
}

// What one recording holds.
struct Recording {
  std::string name;
  double seconds = 0;
  double snrDb = 0;            // of the calls; the noise level follows from it
  double noiseRms = -1;        // or given directly (noise alone); 0 for none
  double offsetPercent = 0;
  double toneSeconds = ToneSeconds;
  int calls = 0;
  double callEvery = 0;        // 0: calls back to back with CallGapSeconds between them
  double pairGap = 0;          // else: calls in pairs this far apart, CallGapSeconds between pairs
  bool squelched = false;      // noise only around the calls
  bool speech = false;
  bool speedRow = false;       // its speed goes into the ratio
  const NamedToneSet* sent = nullptr;   // the calls' tone set; nullptr: ZVEI-1
  const NamedToneSet* heard = nullptr;  // what the decoders listen for; nullptr: ZVEI-1
};

// A character's tone in the set the recording's calls go out in.
double ToneHz(const Recording& r, char c) {
  if (!r.sent) return DigitHz(c);
  return r.sent->set->frequencyHz[r.sent->set->RowOf(static_cast<uint8_t>(c))];
}

// Writes the recording as a WAV file for veska and the same samples as raw s16le for
// multimon-ng; returns the calls sent.
class Writer {
 public:
  Writer(const std::string& wav, const std::string& raw) {
    SF_INFO info{};
    info.samplerate = Rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open(wav.c_str(), SFM_WRITE, &info);
    raw_ = std::fopen(raw.c_str(), "wb");
    if (!file_ || !raw_) {
      std::fprintf(stderr, "compare_decoders: cannot write %s\n", wav.c_str());
      std::exit(1);
    }
  }
  ~Writer() {
    Flush();
    sf_close(file_);
    std::fclose(raw_);
  }
  void Add(double v) {
    v = std::fmax(-1.0, std::fmin(v, 32767.0 / 32768));
    block_.push_back(static_cast<int16_t>(std::lround(v * 32768)));
    if (block_.size() == WriteBlock) Flush();
  }

 private:
  void Flush() {
    sf_write_short(file_, block_.data(), static_cast<sf_count_t>(block_.size()));
    std::fwrite(block_.data(), sizeof(int16_t), block_.size(), raw_);
    block_.clear();
  }
  SNDFILE* file_;
  FILE* raw_;
  std::vector<int16_t> block_;
};

std::vector<float> ReadSpeech(const std::string& dir, double seconds, std::mt19937& random);

std::vector<std::string> Generate(const Recording& r, const std::string& dir, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  const double noise = r.noiseRms >= 0 ? r.noiseRms
                                       : std::sqrt(ToneAmplitude * ToneAmplitude / 2 / std::pow(10.0, r.snrDb / 10));
  // The call schedule: start times in samples.
  std::vector<std::string> calls;
  std::vector<uint64_t> starts;
  const uint64_t toneSamples = static_cast<uint64_t>(r.toneSeconds * Rate);
  const uint64_t callSamples = toneSamples * CallLength;
  uint64_t at = static_cast<uint64_t>(LeadInSeconds * Rate);
  for (int i = 0; i < r.calls; ++i) {
    calls.push_back(RandomCall(random));
    starts.push_back(at);
    const double gap = r.pairGap > 0 && i % 2 == 0 ? r.pairGap : CallGapSeconds;
    at += r.callEvery > 0 ? static_cast<uint64_t>(r.callEvery * Rate) : callSamples + static_cast<uint64_t>(gap * Rate);
  }
  uint64_t total = r.seconds > 0 ? static_cast<uint64_t>(r.seconds * Rate) : at;
  std::vector<float> speech;
  if (r.speech) speech = ReadSpeech(dir, r.seconds, random);
  if (r.speech) total = speech.size();

  Writer out(dir + "/" + r.name + ".wav", dir + "/" + r.name + ".raw");
  size_t next = 0;
  double phase = 0;
  const uint64_t open = static_cast<uint64_t>(SquelchOpenSeconds * Rate);
  for (uint64_t n = 0; n < total; ++n) {
    double v = 0;
    while (next < starts.size() && n >= starts[next] + callSamples) ++next;
    bool nearCall = false;
    if (next < starts.size()) {
      const uint64_t s = starts[next];
      if (n >= s) {
        const std::string tones = OnAir(calls[next]);
        const double hz = ToneHz(r, tones[(n - s) / toneSamples]) * (1 + r.offsetPercent / 100);
        phase += 2 * Pi * hz / Rate;  // continuous phase from tone to tone
        if (phase > 2 * Pi) phase -= 2 * Pi;
        v = ToneAmplitude * std::sin(phase);
      }
      nearCall = n + open >= s;
    }
    if (next > 0 && n < starts[next - 1] + callSamples + open) nearCall = true;
    if (noise > 0 && (!r.squelched || nearCall)) v += noise * gauss(random);
    if (r.speech) v += speech[n];
    out.Add(v);
  }
  return calls;
}

// A peer tool where the build found it; one it did not find stops the run here, saying
// what to install.
std::string Peer(const char* path, const char* name) {
  if (access(path, X_OK) != 0) {
    std::fprintf(stderr, "compare_decoders: %s was not found when the build was configured (apt-get install %s)\n",
                 name, name);
    std::exit(1);
  }
  return path;
}

// Speech from espeak-ng: sentences in a few voices and speeds, one after the other, scaled
// to SpeechPeak, until `seconds` are filled.
std::vector<float> ReadSpeech(const std::string& dir, double seconds, std::mt19937& random) {
  static const char* const texts[] = {
      "Einsatzleitung an alle Fahrzeuge, bitte melden Sie Ihren Standort und Ihre Bereitschaft.",
      "The quick brown fox jumps over the lazy dog, and the radio operator answers every call.",
      "Achtung, Achtung, hier spricht die Leitstelle. Das Fahrzeug zwei eins vier fährt zur Wache zurück.",
      "Testing one two three four five, six seven eight nine zero, how do you read me, over.",
      "Bei Sturm und Regen bleibt der Funkverkehr auf Kanal sieben, Ende.",
  };
  static const char* const voices[] = {"de", "en", "de+f3", "en+m3", "de+m7", "en+f2"};
  std::vector<float> all;
  const size_t want = static_cast<size_t>(seconds * Rate);
  std::uniform_int_distribution<int> pitch(20, 80), speed(130, 190);
  for (int k = 0; all.size() < want; ++k) {
    const std::string wav = dir + "/speech.wav";
    std::ostringstream cmd;
    cmd << Peer(VESKA_ESPEAK_NG, "espeak-ng") << " -w " << wav << " -v " << voices[k % 6] << " -p " << pitch(random) << " -s " << speed(random)
        << " \"" << texts[k % 5] << "\" 2>/dev/null";
    if (Rate != SpeechRate) cmd << " && " << Peer(VESKA_SOX, "sox") << " -V1 " << wav << " -r " << Rate << " " << wav << ".wav && mv " << wav << ".wav " << wav;
    if (std::system(cmd.str().c_str()) != 0) {
      std::fprintf(stderr, "compare_decoders: espeak-ng failed (apt-get install espeak-ng)\n");
      std::exit(1);
    }
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    if (!f || info.samplerate != static_cast<int>(Rate)) {
      std::fprintf(stderr, "compare_decoders: espeak-ng gave no %u Hz speech\n", Rate);
      std::exit(1);
    }
    std::vector<float> s(static_cast<size_t>(info.frames) * info.channels);
    sf_readf_float(f, s.data(), info.frames);
    sf_close(f);
    float peak = 1e-9f;
    for (float v : s) peak = std::fmax(peak, std::fabs(v));
    for (size_t i = 0; i < s.size(); i += info.channels) all.push_back(static_cast<float>(s[i] / peak * SpeechPeak));
    all.resize(all.size() + Rate / 4, 0.0f);  // a breath between sentences
  }
  all.resize(want);
  std::remove((dir + "/speech.wav").c_str());
  return all;
}

// ---- The front ends alone: how soon a tone is decided, and 'L' against '7' ----------------

// Edges of a tone after half a second of noise, through a front end.
template <typename FrontEnd>
std::vector<uint64_t> FrontEndEdges(const std::vector<float>& audio) {
  FrontEnd frontEnd(Rate);
  std::vector<uint64_t> edges;
  uint64_t clock;
  frontEnd.Push(audio.data(), audio.size());
  frontEnd.Finish();
  while (frontEnd.PopEdge(clock)) edges.push_back(clock);
  return edges;
}

struct Decision {
  double delayMs = -1;  // from the tone's start to the vote's decision; -1: never decided
  double share = 0;     // of the cycles during the tone, the share classified as `counted`
};

// Cycles as the serial interrupt handler measures them, into the classifier and the vote
// from an empty table, as the receive loop feeds them.
Decision Decide(const std::vector<uint64_t>& edges, uint64_t toneStart, uint64_t toneEnd, uint8_t row,
                uint8_t counted) {
  Decision d;
  ResetMajorityFilter();
  size_t cycles = 0, matching = 0;
  for (size_t i = 2; i < edges.size(); i += 2) {
    if (edges[i] < toneStart || edges[i] > toneEnd) continue;
    const uint8_t tone = ClassifyPeriod(static_cast<uint16_t>(std::min<uint64_t>(edges[i] - edges[i - 2], 0x7FFF)));
    ++cycles;
    matching += tone == counted;
    if (tone != 0 && MajorityVote(tone) == row && d.delayMs < 0)
      d.delayMs = (edges[i] - toneStart) * 1000.0 / TimerClocksPerSecond;
  }
  d.share = cycles ? static_cast<double>(matching) / cycles : 0;
  return d;
}

void PrintFrontEnds(unsigned seed) {
  constexpr double SnrDb = 10, LeadSeconds = 0.5, ToneLength = 0.3;
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0.0, std::sqrt(ToneAmplitude * ToneAmplitude / 2 / std::pow(10.0, SnrDb / 10)));
  // The tone after noise, or after another tone of ToneSeconds, as within a call.
  auto audio = [&](double hz, double beforeHz = 0) {
    std::vector<float> a(static_cast<size_t>((2 * LeadSeconds + ToneLength) * Rate));
    for (size_t n = 0; n < a.size(); ++n) {
      const double t = static_cast<double>(n) / Rate - LeadSeconds;
      double v = t >= 0 && t < ToneLength ? ToneAmplitude * std::sin(2 * Pi * hz * t) : 0;
      if (beforeHz > 0 && t < 0 && t >= -ToneSeconds) v = ToneAmplitude * std::sin(2 * Pi * beforeHz * t);
      a[n] = static_cast<float>(v + gauss(random));
    }
    return a;
  };
  const uint64_t start = static_cast<uint64_t>(LeadSeconds * TimerClocksPerSecond);
  const uint64_t end = static_cast<uint64_t>((LeadSeconds + ToneLength) * TimerClocksPerSecond);
  const int rows = 11;  // the digits and the repeat tone
  const char* names[2] = {"filter", "hamcomm"};
  std::printf("\nA tone's decision by the vote, from its start (the digits and the repeat tone, %.0f dB):\n", SnrDb);
  for (bool inCall : {false, true}) {
    double sum[2] = {}, worst[2] = {};
    int decided[2] = {};
    for (int row = 1; row <= rows; ++row) {
      const std::vector<float> a = audio(ToneFrequencyHz[row], inCall ? ToneFrequencyHz[row % rows + 1] : 0);
      const Decision d[2] = {Decide(FrontEndEdges<pc::ToneFilter>(a), start, end, row, row),
                             Decide(FrontEndEdges<pc::HamCommFrontEnd>(a), start, end, row, row)};
      for (int k = 0; k < 2; ++k) {
        if (d[k].delayMs < 0) continue;
        ++decided[k];
        sum[k] += d[k].delayMs;
        worst[k] = std::max(worst[k], d[k].delayMs);
      }
    }
    for (int k = 0; k < 2; ++k)
      std::printf("  %-8s %-28s decided %2d of %d, %5.1f ms on average, %5.1f ms at most\n", names[k],
                  inCall ? "after another 70 ms tone:" : "after noise:", decided[k], rows,
                  decided[k] ? sum[k] / decided[k] : 0.0, worst[k]);
  }
  // 'L' (1860 Hz, 641 clocks) lies one clock from the window that the table gives '7'.
  constexpr uint8_t RowSeven = 7, RowL = 16;
  const std::vector<float> l = audio(ToneFrequencyHz[RowL]);
  const std::vector<uint64_t> filterEdges = FrontEndEdges<pc::ToneFilter>(l), hamEdges = FrontEndEdges<pc::HamCommFrontEnd>(l);
  std::printf("An 'L' at %.0f dB: cycles read as 'L' / as '7': filter %.0f %% / %.0f %%, hamcomm %.0f %% / %.0f %%\n", SnrDb,
              100 * Decide(filterEdges, start, end, RowL, RowL).share, 100 * Decide(filterEdges, start, end, RowL, RowSeven).share,
              100 * Decide(hamEdges, start, end, RowL, RowL).share, 100 * Decide(hamEdges, start, end, RowL, RowSeven).share);
}

// ---- Sirens: the double tone after a call, found by the siren detector alone ------------------

constexpr double SirenSeconds = 5.0;
constexpr double SirenToneAmplitude = 0.1;  // each of the two tones, -20 dBFS
constexpr double SirenFoundShare = 0.95;

// Of `count` Feueralarm double tones (5 s, random phases and start) in white noise at
// `snrDb` (the two tones' power over all the noise power), how many are answered as
// Feueralarm; `false_` counts any other siren told.
int SirensFound(double snrDb, int count, unsigned seed, int& false_) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> phase(0, 2 * Pi), lead(0.5, 1.0);
  const double tonePower = 2 * SirenToneAmplitude * SirenToneAmplitude / 2;
  std::normal_distribution<double> noise(0, std::sqrt(tonePower / std::pow(10, snrDb / 10)));
  const double hz[] = {675, 1240};
  int found = 0;
  for (int i = 0; i < count; ++i) {
    const double start = lead(random), p0 = phase(random), p1 = phase(random);
    std::vector<float> audio(static_cast<size_t>((start + SirenSeconds + 1) * Rate));
    for (size_t n = 0; n < audio.size(); ++n) {
      const double t = static_cast<double>(n) / Rate;
      double x = noise(random);
      if (t >= start && t < start + SirenSeconds)
        x += SirenToneAmplitude * (std::sin(2 * Pi * hz[0] * t + p0) + std::sin(2 * Pi * hz[1] * t + p1));
      audio[n] = static_cast<float>(x);
    }
    pc::SirenDetector detector(Rate, pc::BuiltInSirenTable());
    detector.Push(audio.data(), audio.size());
    detector.Finish();
    bool answered = false;
    for (pc::SirenFinding f; detector.PopFinding(f);) {
      if (f.kind != pc::SirenFinding::Kind::Response) continue;
      if (f.pattern == 0) answered = true;
      else ++false_;
    }
    found += answered;
  }
  return found;
}

// Returns false when a siren 10 dB above the noise was missed.
bool PrintSirens(unsigned seed, bool quick) {
  const int count = quick ? 4 : 40;
  std::printf("\nSirens (the siren detector alone, %u Hz): Feueralarm 675 + 1240 Hz for %.0f s, each tone at -20 dBFS, in\n"
              "white noise; SNR: both tones' power over all the noise power. Found of %d, and other sirens told:\n\n",
              Rate, SirenSeconds, count);
  std::printf("| SNR | found | other sirens |\n|---|---|---|\n");
  double lowest95 = NAN;  // the lowest SNR down to which every point found 95 %
  bool clean = true, allFound = true;
  for (int snr = 10; snr >= (quick ? 0 : -16); snr -= quick ? 10 : 2) {
    int false_ = 0;
    const int found = SirensFound(snr, count, seed * 7919 + static_cast<unsigned>(snr + 100), false_);
    std::printf("| %d dB | %d/%d | %d |\n", snr, found, count, false_);
    allFound = allFound && found >= SirenFoundShare * count;
    if (allFound) lowest95 = snr;
    if (snr == 10 && (found != count || false_ != 0)) clean = false;
  }
  std::printf("\nsirens: 95 %% are found down to %.0f dB SNR\n", lowest95);
  return clean;
}

// ---- Running the decoders ------------------------------------------------------------------

struct Run {
  std::vector<std::string> calls;  // five-character calls, in order
  double cpuSeconds = 0;
  long maxRssKb = 0;
  long spinnerTurns = 0;  // cycles that the receive loop classified as a tone
  bool ok = false;
};

// Runs argv in `cwd` with standard output into `out`; CPU time of the child alone.
bool Execute(const std::vector<std::string>& argv, const std::string& cwd, const std::string& out, double& cpu,
             long& rss) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (!freopen(out.c_str(), "w", stdout)) _exit(126);
    if (!freopen("/dev/null", "r", stdin)) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
  rss = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

Run RunVeska(const std::string& veska, const std::string& frontEnd, const std::string& dir, const Recording& r) {
  Run run;
  const std::string cwd = dir + "/veska-" + frontEnd;
  std::filesystem::create_directories(cwd);
  std::remove((cwd + "/veska.log").c_str());
  std::vector<std::string> argv = {veska, "--converter", frontEnd, "--audio", dir + "/" + r.name + ".wav",
                                   "--start-time", StartTime, Port};
  if (r.heard) argv.insert(argv.begin() + 1, {"--tones", r.heard->name});
  run.ok = Execute(argv, cwd, cwd + "/console.bin", run.cpuSeconds, run.maxRssKb);
  for (const std::string& line : FileLines(cwd + "/veska.log"))
    if (line.size() >= CallLength) run.calls.push_back(line.substr(0, CallLength));
  // Every classified cycle turns the spinner: one of its four pictures and a carriage return.
  std::ifstream console(cwd + "/console.bin", std::ios::binary);
  char previous = 0, c;
  while (console.get(c)) {
    if (c == '\r' && std::strchr("|/-\\", previous) && previous != 0) ++run.spinnerTurns;
    previous = c;
  }
  return run;
}

// multimon-ng's demodulator of a set is the set's name in capitals without the dash.
std::string MultimonDemodulator(const Recording& r) {
  std::string name = r.heard ? r.heard->name : "zvei1";
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// multimon-ng prints "ZVEI1: <tones>" (its demodulator's name) per burst, the repeat
// tone as E; a burst of five tones is a call.
Run RunMultimon(const std::string& dir, const Recording& r) {
  Run run;
  const std::string out = dir + "/multimon.txt";
  const std::string demodulator = MultimonDemodulator(r);
  run.ok = Execute({Peer(VESKA_MULTIMON_NG, "multimon-ng"), "-q", "-a", demodulator, "-t", "raw", dir + "/" + r.name + ".raw"}, dir, out,
                   run.cpuSeconds, run.maxRssKb);
  const std::string prefix = demodulator + ": ";
  for (const std::string& line : FileLines(out)) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string tones = line.substr(prefix.size());
    while (!tones.empty() && (tones.back() == ' ' || tones.back() == '\t')) tones.pop_back();
    for (size_t i = 1; i < tones.size(); ++i)
      if (tones[i] == 'E') tones[i] = tones[i - 1];
    if (tones.size() == CallLength) run.calls.push_back(tones);
  }
  return run;
}

// Calls found: the longest run of sent calls that the decoded ones hold in order.
int Found(const std::vector<std::string>& sent, const std::vector<std::string>& decoded) {
  std::vector<int> row(decoded.size() + 1, 0), prev(decoded.size() + 1, 0);
  for (size_t i = 1; i <= sent.size(); ++i) {
    for (size_t j = 1; j <= decoded.size(); ++j)
      row[j] = sent[i - 1] == decoded[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], row[j - 1]);
    std::swap(row, prev);
  }
  return prev[decoded.size()];
}

struct Figures {
  int found = 0, false_ = 0;
  double speed = 0;
  long rssKb = 0;
  bool ok = true;
};

Figures Score(const std::vector<std::string>& sent, const Run& run, double seconds) {
  Figures f;
  f.found = Found(sent, run.calls);
  f.false_ = static_cast<int>(run.calls.size()) - f.found;
  f.speed = run.cpuSeconds > 0 ? seconds / run.cpuSeconds : 0;
  f.rssKb = run.maxRssKb;
  f.ok = run.ok;
  return f;
}

std::string VeskaBeside(const char* self) {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) exe = self;
  return (exe.parent_path() / "veska").string();
}

// ---- The other tone sets ---------------------------------------------------------------------

const NamedToneSet& SetNamed(const char* name) {
  for (const NamedToneSet& named : ToneSetsByName)
    if (std::strcmp(named.name, name) == 0) return named;
  std::fprintf(stderr, "compare_decoders: no tone set %s\n", name);
  std::exit(1);
}

// Each set's calls at every SNR, then calls of one set on a station of another. Fails
// when veska finds fewer calls than multimon-ng or makes a false call, or in a quick run
// misses a call at 20 dB.
bool CompareToneSets(const std::string& veska, const std::string& dir, unsigned seed, int calls, bool quick,
                     const std::string& only, bool keepFiles) {
  std::vector<Recording> recordings;
  for (const NamedToneSet& named : ToneSetsByName) {
    for (double snr : {20, 10, 6, 3, 0, -3, -6, -9, -12}) {
      Recording r;
      r.name = std::string(named.name) + "_snr" + std::to_string(static_cast<int>(snr));
      r.snrDb = snr;
      r.calls = calls;
      r.toneSeconds = named.set->durations.shortMs / 1000.0;
      r.sent = r.heard = &named;
      recordings.push_back(r);
    }
  }
  const char* const apart[][2] = {{"ccir", "zvei1"}, {"zvei1", "ccir"}, {"eia", "zvei1"},
                                  {"zvei1", "eia"},  {"eia", "ccir"},   {"ccir", "eia"}};
  for (const auto& [sent, heard] : apart) {
    Recording r;
    r.name = std::string(sent) + "_on_" + heard;
    r.snrDb = 10;
    r.calls = calls;
    r.sent = &SetNamed(sent);
    r.heard = &SetNamed(heard);
    r.toneSeconds = r.sent->set->durations.shortMs / 1000.0;
    recordings.push_back(r);
  }
  std::printf("\nThe other tone sets, calls found/false: veska --tones SET (the filter) and multimon-ng -a SET\n");
  std::printf("%-18s %6s %6s | %-24s | %-12s\n", "recording", "tone", "calls", "veska", "multimon-ng");
  std::printf("%s\n", std::string(76, '-').c_str());
  bool failed = false;
  unsigned n = 0;
  for (const Recording& r : recordings) {
    ++n;
    if (!only.empty() && r.name != only) continue;
    const std::vector<std::string> sent = Generate(r, dir, seed * 1000 + 500 + n);
    const bool cross = r.sent != r.heard;
    const Run ourRun = RunVeska(veska, "filter", dir, r);
    Figures ours = Score(sent, ourRun, 0);
    Figures peer = Rate == MultimonRate ? Score(sent, RunMultimon(dir, r), 0) : Figures{};
    // The station's own ZVEI-1 table holds special tones beside the digits (U 1750 Hz,
    // L 1860 Hz, J 2135 Hz ...), on or near some tones of the other sets: a call of
    // them is a call of the station's table, counted apart.
    int specials = 0;
    if (cross) {  // a call in the wrong set is false even where its digits match
      ours.false_ += ours.found;
      ours.found = 0;
      peer.false_ += peer.found;
      peer.found = 0;
      for (const std::string& call : ourRun.calls)
        specials += call.find_first_not_of("0123456789") != std::string::npos;
    }
    bool bad = !ours.ok || !peer.ok || ours.false_ != specials || ours.found < peer.found;
    if (quick && !cross && r.snrDb >= 20 && ours.found != static_cast<int>(sent.size())) bad = true;
    failed |= bad;
    char mine[40], theirs[24] = "-";
    std::snprintf(mine, sizeof mine, specials ? "%d/%d (%d of U, L, J ...)" : "%d/%d", ours.found, ours.false_, specials);
    if (Rate == MultimonRate) std::snprintf(theirs, sizeof theirs, "%d/%d", peer.found, peer.false_);
    std::printf("%-18s %4.0fms %6zu | %-24s | %-12s%s\n", r.name.c_str(), r.toneSeconds * 1000, sent.size(), mine,
                theirs, bad ? "  <- fewer than multimon-ng, or false calls" : "");
    std::fflush(stdout);
    if (!keepFiles) {
      std::remove((dir + "/" + r.name + ".wav").c_str());
      std::remove((dir + "/" + r.name + ".raw").c_str());
    }
  }
  return !failed;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false, setsOnly = false;
  unsigned seed = 9;
  std::string veska = VeskaBeside(argv[0]), only, keep;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--quick") {
      quick = true;
    } else if (a == "--seed" && i + 1 < argc) {
      seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--veska" && i + 1 < argc) {
      veska = std::filesystem::absolute(argv[++i]).string();  // veska runs in directories of its own
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--rate" && i + 1 < argc) {
      Rate = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
      if (Rate < 8000) Rate = MultimonRate;
    } else if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else if (a == "--sets-only") {
      setsOnly = true;
    } else {
      std::fprintf(stderr, "usage: compare_decoders [--quick] [--seed N] [--veska PATH] [--only NAME] [--keep DIR] [--rate N]"
                           " [--sets-only]\n");
      return 2;
    }
  }
  const int calls = quick ? 4 : CallsPerPoint;
  const double scale = quick ? 0.01 : 1;

  std::vector<Recording> recordings;
  for (double snr : {20, 10, 6, 3, 0, -2, -4, -6, -8, -10, -11, -12, -13, -14}) {
    Recording r;
    r.name = "snr" + std::to_string(static_cast<int>(snr));
    r.snrDb = snr;
    r.calls = calls;
    recordings.push_back(r);
  }
  for (double offset : {-1.5, -1.0, -0.5, 0.5, 1.0, 1.5}) {
    Recording r;
    std::ostringstream name;
    name << "offset" << (offset > 0 ? "+" : "") << offset;
    r.name = name.str();
    r.offsetPercent = offset;
    r.calls = calls;
    recordings.push_back(r);
  }
  for (double ms : {30, 40}) {
    for (double snr : {0, -6}) {
      Recording r;
      r.name = "tones" + std::to_string(static_cast<int>(ms)) + "ms_snr" + std::to_string(static_cast<int>(snr));
      r.toneSeconds = ms / 1000;
      r.snrDb = snr;
      r.calls = calls;
      recordings.push_back(r);
    }
  }
  for (double gap : {0.1, 0.15, 0.2, 0.3}) {
    Recording r;
    r.name = "pairs_gap" + std::to_string(static_cast<int>(gap * 1000)) + "ms";
    r.snrDb = 10;
    r.pairGap = gap;
    r.calls = calls;
    recordings.push_back(r);
  }
  {
    Recording r;
    r.name = "noise_alone";
    r.seconds = NoiseAloneSeconds * scale;
    r.noiseRms = ToneAmplitude;
    recordings.push_back(r);
    r = Recording{};
    r.name = "speech";
    r.seconds = SpeechSeconds * scale;
    r.noiseRms = 0.001;
    r.speech = true;
    recordings.push_back(r);
    r = Recording{};
    r.name = "noisy_hour";
    r.seconds = HourSeconds * scale;
    r.snrDb = 20;
    r.calls = static_cast<int>(r.seconds / HourCallEvery);
    r.callEvery = HourCallEvery;
    r.speedRow = true;
    recordings.push_back(r);
    r.name = "squelched_hour";
    r.squelched = true;
    recordings.push_back(r);
    r = Recording{};
    r.name = "silent_hour";  // a squelch that stays closed: digital silence
    r.seconds = HourSeconds * scale;
    r.noiseRms = 0;
    r.speedRow = true;
    recordings.push_back(r);
  }

  char pattern[] = "/tmp/compare_decoders.XXXXXX";
  const char* tmp = mkdtemp(pattern);
  if (!tmp) {
    std::perror("compare_decoders: mkdtemp");
    return 1;
  }
  std::string dir = tmp;
  if (!keep.empty()) {
    std::filesystem::create_directories(keep);
    dir = keep;
  }
  std::printf("seed %u, %u Hz, calls at -20 dBFS; veska: %s\n\n", seed, Rate, veska.c_str());
  std::printf("%-18s %6s | %-14s %8s | %-14s %8s | %-14s %8s | %7s\n", "recording", "calls", "filter found/false",
              "speed", "hamcomm", "speed", "multimon-ng", "speed", "ratio");
  std::printf("%s\n", std::string(120, '-').c_str());
  bool failed = false;
  long filterRss = 0;
  std::string notes;
  unsigned n = 0;
  for (const Recording& r : recordings) {
    ++n;
    if (setsOnly || (!only.empty() && r.name != only)) continue;
    std::vector<std::string> sent = Generate(r, dir, seed * 1000 + n);
    double seconds = 0;
    {
      SF_INFO info{};
      SNDFILE* f = sf_open((dir + "/" + r.name + ".wav").c_str(), SFM_READ, &info);
      if (f) seconds = static_cast<double>(info.frames) / info.samplerate;
      sf_close(f);
    }
    const Run filterRun = RunVeska(veska, "filter", dir, r), hamcommRun = RunVeska(veska, "hamcomm", dir, r);
    Figures filter = Score(sent, filterRun, seconds);
    Figures hamcomm = Score(sent, hamcommRun, seconds);
    if (r.calls == 0 || r.speedRow) {
      char line[160];
      std::snprintf(line, sizeof line, "%s: cycles classified as tones (spinner turns): filter %ld, hamcomm %ld\n",
                    r.name.c_str(), filterRun.spinnerTurns, hamcommRun.spinnerTurns);
      notes += line;
    }
    Figures multimon = Rate == MultimonRate ? Score(sent, RunMultimon(dir, r), seconds) : Figures{};
    failed |= !filter.ok || !hamcomm.ok || !multimon.ok;
    filterRss = std::max(filterRss, filter.rssKb);
    auto cell = [&](const Figures& f) {
      char text[32];
      std::snprintf(text, sizeof text, "%d/%d", f.found, f.false_);
      return std::string(text);
    };
    char ratio[16] = "";
    if (multimon.speed > 0) std::snprintf(ratio, sizeof ratio, "%.2fx", filter.speed / multimon.speed);
    char peer[40] = "-";
    if (Rate == MultimonRate) std::snprintf(peer, sizeof peer, "%-14s %8.0f", cell(multimon).c_str(), multimon.speed);
    std::printf("%-18s %6zu | %-18s %8.0f | %-14s %8.0f | %-23s | %7s\n", r.name.c_str(), sent.size(),
                cell(filter).c_str(), filter.speed, cell(hamcomm).c_str(), hamcomm.speed, peer, ratio);
    std::fflush(stdout);
    if (quick && r.name == "snr20" && (filter.found != calls || filter.false_ != 0)) failed = true;
    if (keep.empty()) {
      std::remove((dir + "/" + r.name + ".wav").c_str());
      std::remove((dir + "/" + r.name + ".raw").c_str());
    }
  }
  std::printf("\nfound/false: calls found of those sent / five-character calls not sent; speed: audio seconds per\n"
              "CPU second of the whole program; ratio: the filter's speed over multimon-ng's. Largest RSS of veska\n"
              "with the filter: %.1f MB.\n",
              filterRss / 1024.0);
  if (!notes.empty()) std::printf("\n%s", notes.c_str());
  if (only.empty() && !setsOnly) PrintFrontEnds(seed);
  if (only.empty() && !setsOnly && !PrintSirens(seed, quick)) failed = true;
  if (!CompareToneSets(veska, dir, seed, calls, quick, only, !keep.empty())) {
    std::fprintf(stderr, "compare_decoders: with a tone set, veska found fewer calls than multimon-ng or made a false call\n");
    failed = true;
  }
  std::filesystem::remove_all(tmp);
  if (failed) std::fprintf(stderr, "compare_decoders: a decoder failed, or the filter missed a clean call\n");
  return failed ? 1 : 0;
}
