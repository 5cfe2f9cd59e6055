// Side by side on the same recordings: veska with the tone filter, veska with the HamComm
// front end, multimon-ng (-a ZVEI1) and a genie. Every recording is generated here from a
// seed: five-tone calls at -20 dBFS in white noise over the whole band (SNR = the tone's
// power A^2/2 over all the noise power), frequency offsets, short tones, calls in pairs
// close together, noise alone, speech (espeak-ng), two hours with a call every 20 s, one
// in continuous noise and one squelched, and an hour of digital silence. Each file is
// decoded by all of them in the same run, then deleted.
//
// Then one sweep of the SNR per channel, 60 calls a point: white noise, narrowband FM
// below threshold, twist, frequency errors, twist with a frequency error, and speech
// around and between the calls; each curve gives the SNR at which 95 % of the calls are
// still found. The genie is told each call's tone slots and picks, per slot, the
// strongest of ZVEI-1's 16 tones by a matched filter (told the frequency error, or
// searching +-1.5 % in 0.25 % steps): no decoder can beat it on the same audio.
//
// Prints the table (calls found, false calls: five-character calls that were not sent,
// and audio seconds per CPU second of the whole program, with the filter's speed over
// multimon-ng's), the cycles that noise, speech and the hours let through as tones, the
// curves and their 95 % points, the hours' speed with the console on a file and on
// /dev/null, how soon the vote decides a tone and how an 'L' is read, and every goal as
// met or not.
//
// Then the siren detector's sensitivity, the SNR at which 95 % of sirens are found, and the
// other five-tone sets: for each, calls of that set in the same SNR sweep, decoded by veska
// --tones SET and by multimon-ng's demodulator of that set, and calls of one set on a station
// listening for another that shares none of its tones (every call it logs is false).
//
//   compare_decoders [--quick] [--seed N] [--veska PATH] [--only NAME] [--keep DIR] [--rate N]
//                    [--jobs N] [--soak [HOURS]] [--sets-only]
//
// --quick makes every recording short and every curve two points (a smoke run, which
// fails unless the filter finds every call at 20 dB); --only runs one recording or one
// curve; --keep writes the recordings into DIR and leaves them there; --rate writes them
// at N Hz instead of 22050 (multimon-ng, which reads only 22050 Hz, is then left out);
// --jobs runs that many curves at once (the cores less one unless given); --soak runs
// only the soak: 24 hours (or HOURS) of raw audio on standard input, a call every 60 s
// over white noise at about 27 dB, through both front ends at once, with every call
// counted and veska's largest resident set after one hour and after all of it. veska is
// looked for beside this program unless given.
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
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

// The channels of the curves.
constexpr double TwistCentreHz = 1660;      // twist turns the tones' levels about this
constexpr double DbPerOctave = 6.0205999;   // a factor of 2 in amplitude per octave
constexpr double TalkBelowDb = 6;           // speech's power under the tones'
constexpr double TalkSeconds = 240;         // of speech, read once and reused at random offsets
constexpr double FoundShare = 0.95;         // a curve's point: this share of the calls found
constexpr double GenieSearchPercent = 1.5;  // the searching genie's range of frequency error ...
constexpr double GenieStepPercent = 0.25;   // ... and its step

// ZVEI-1 on the air: the digits and the repeat tone.
double DigitHz(char c) {
  static const double hz[] = {2400, 1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200};
  return c == 'E' ? 2600 : hz[c - '0'];
}

// ZVEI-1's sixteen tones, 0-9 and A-F ('E' the repeat tone), which the genie chooses among.
constexpr char GenieChars[] = "0123456789ABCDEF";
constexpr double GenieHz[16] = {2400, 1060, 1160, 1270, 1400, 1530, 1670, 1830,
                                2000, 2200, 2800, 810,  970,  885,  2600, 680};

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
  bool fm = false;             // through narrowband FM; snrDb is then the CNR in 12.5 kHz
  double twistDbPerOctave = 0; // the tones' level about TwistCentreHz
  bool talk = false;           // speech TalkBelowDb under the tones, around and between the calls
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
  // The sample as written, clipped and in steps of 16 bits.
  double Add(double v) {
    v = std::fmax(-1.0, std::fmin(v, 32767.0 / 32768));
    const int16_t s = static_cast<int16_t>(std::lround(v * 32768));
    block_.push_back(s);
    if (block_.size() == WriteBlock) Flush();
    return s / 32768.0;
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

// Second-order sections (RBJ), for the FM receiver's audio band.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  static Biquad Pass(bool high, double hz, double q, double rate) {
    const double w = 2 * Pi * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
    Biquad f;
    f.b0 = (high ? (1 + c) : (1 - c)) / 2 / a0;
    f.b1 = (high ? -(1 + c) : (1 - c)) / a0;
    f.b2 = f.b0;
    f.a1 = -2 * c / a0;
    f.a2 = (1 - alpha) / a0;
    return f;
  }
  double Run(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// A narrowband FM link at complex baseband, sampled at the recording's rate: 750 us
// pre-emphasis, +-3 kHz deviation at the highest tone ('E', 2600 Hz, at -20 dBFS), carrier
// noise for a CNR in 12.5 kHz, the receiver's channel filter (12.5 kHz wide), a
// discriminator, de-emphasis and the 300-3000 Hz audio band (4th-order Butterworth edges).
// Without noise the tones come out at their own level.
class FmChannel {
 public:
  static constexpr double DeviationHz = 3000;
  static constexpr double EmphasisSeconds = 750e-6;
  static constexpr double ChannelHz = 12500;
  static constexpr double AudioLowHz = 300, AudioHighHz = 3000;
  static constexpr int FilterTaps = 41;
  static constexpr int DelaySamples = (FilterTaps - 1) / 2 + 2;  // the channel filter's, and about the audio band's

  FmChannel(double cnrDb, unsigned seed) : random_(seed) {
    const double rate = Rate;
    pole_ = std::exp(-1 / (EmphasisSeconds * rate));
    const double w = 2 * Pi * 2600 / rate;
    const double preGain = std::hypot(1 - pole_ * std::cos(w), pole_ * std::sin(w)) / (1 - pole_);
    hzPerUnit_ = DeviationHz / (ToneAmplitude * preGain);
    noiseSigma_ = std::sqrt(rate / (ChannelHz * std::pow(10.0, cnrDb / 10)) / 2);  // carrier power 1
    const double cutoff = ChannelHz / 2 / rate;
    double sum = 0;
    for (int k = 0; k < FilterTaps; ++k) {
      const double m = k - (FilterTaps - 1) / 2.0;
      const double sinc = m == 0 ? 2 * cutoff : std::sin(2 * Pi * cutoff * m) / (Pi * m);
      taps_[k] = sinc * (0.54 - 0.46 * std::cos(2 * Pi * k / (FilterTaps - 1)));
      sum += taps_[k];
    }
    for (double& t : taps_) t /= sum;
    // A 4th-order Butterworth edge is two sections of these Q.
    for (double q : {0.54119610, 1.30656296}) {
      band_.push_back(Biquad::Pass(true, AudioLowHz, q, rate));
      band_.push_back(Biquad::Pass(false, AudioHighHz, q, rate));
    }
  }
  double Next(double audio) {
    const double pre = (audio - pole_ * lastAudio_) / (1 - pole_);
    lastAudio_ = audio;
    phase_ += 2 * Pi * hzPerUnit_ * pre / Rate;
    if (phase_ > Pi) phase_ -= 2 * Pi;
    if (phase_ < -Pi) phase_ += 2 * Pi;
    re_[at_] = std::cos(phase_) + noiseSigma_ * gauss_(random_);
    im_[at_] = std::sin(phase_) + noiseSigma_ * gauss_(random_);
    double yRe = 0, yIm = 0;
    for (int k = 0; k < FilterTaps; ++k) {
      const int i = (at_ + FilterTaps - k) % FilterTaps;
      yRe += taps_[k] * re_[i];
      yIm += taps_[k] * im_[i];
    }
    at_ = (at_ + 1) % FilterTaps;
    const double turn = std::atan2(yIm * lastRe_ - yRe * lastIm_, yRe * lastRe_ + yIm * lastIm_);
    lastRe_ = yRe;
    lastIm_ = yIm;
    double v = turn * Rate / (2 * Pi * hzPerUnit_);
    deemphasis_ = pole_ * deemphasis_ + (1 - pole_) * v;
    v = deemphasis_;
    for (Biquad& b : band_) v = b.Run(v);
    return v;
  }

 private:
  std::mt19937 random_;
  std::normal_distribution<double> gauss_{0.0, 1.0};
  double pole_, hzPerUnit_, noiseSigma_;
  double taps_[FilterTaps];
  double re_[FilterTaps] = {}, im_[FilterTaps] = {};
  int at_ = 0;
  double phase_ = 0, lastAudio_ = 0, lastRe_ = 1, lastIm_ = 0, deemphasis_ = 0;
  std::vector<Biquad> band_;
};

// A tone's amplitude after twist about TwistCentreHz.
double TwistGain(double hz, double dbPerOctave) { return std::pow(hz / TwistCentreHz, dbPerOctave / DbPerOctave); }

std::vector<float> ReadSpeech(const std::string& dir, double seconds, std::mt19937& random);

// A recording's calls, and every tone's samples as written (slot by slot, call by call),
// for the genie.
struct Generated {
  std::vector<std::string> calls;
  std::vector<float> slots;
  size_t toneSamples = 0;
};

Generated Generate(const Recording& r, const std::string& dir, unsigned seed, const std::vector<float>* talk) {
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  const double noise = r.fm ? 0
                       : r.noiseRms >= 0 ? r.noiseRms
                                         : std::sqrt(ToneAmplitude * ToneAmplitude / 2 / std::pow(10.0, r.snrDb / 10));
  // The call schedule: start times in samples.
  Generated g;
  std::vector<std::string>& calls = g.calls;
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
  // Speech under the calls: its power TalkBelowDb under the tones' while it speaks.
  double talkGain = 0;
  size_t talkAt = 0;
  if (r.talk && talk && !talk->empty()) {
    double power = 0;
    size_t voiced = 0;
    for (float s : *talk)
      if (std::fabs(s) > 1e-3f) power += static_cast<double>(s) * s, ++voiced;
    talkGain = std::sqrt(ToneAmplitude * ToneAmplitude / 2 / std::pow(10.0, TalkBelowDb / 10) / (power / std::max<size_t>(voiced, 1)));
    talkAt = std::uniform_int_distribution<size_t>(0, talk->size() - 1)(random);
  }
  std::unique_ptr<FmChannel> fm;
  if (r.fm) fm = std::make_unique<FmChannel>(r.snrDb, seed ^ 0x5eed);
  const uint64_t delay = r.fm ? FmChannel::DelaySamples : 0;
  g.toneSamples = toneSamples;
  g.slots.assign(calls.size() * CallLength * toneSamples, 0.0f);
  size_t slot = 0;  // the next tone slot to fill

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
        const double nominal = ToneHz(r, tones[(n - s) / toneSamples]);
        const double hz = nominal * (1 + r.offsetPercent / 100);
        phase += 2 * Pi * hz / Rate;  // continuous phase from tone to tone
        if (phase > 2 * Pi) phase -= 2 * Pi;
        v = ToneAmplitude * TwistGain(nominal, r.twistDbPerOctave) * std::sin(phase);
      }
      nearCall = n + open >= s;
    }
    if (next > 0 && n < starts[next - 1] + callSamples + open) nearCall = true;
    if (talkGain > 0) v += talkGain * (*talk)[(talkAt + n) % talk->size()];
    if (fm) v = fm->Next(v);
    if (noise > 0 && (!r.squelched || nearCall)) v += noise * gauss(random);
    if (r.speech) v += speech[n];
    const double written = out.Add(v);
    if (slot < calls.size() * CallLength) {
      const uint64_t from = starts[slot / CallLength] + (slot % CallLength) * toneSamples + delay;
      if (n >= from) {
        g.slots[slot * toneSamples + (n - from)] = static_cast<float>(written);
        if (n + 1 == from + toneSamples) ++slot;
      }
    }
  }
  return g;
}

// ---- The genie ---------------------------------------------------------------------------

// Per slot, the strongest candidate by a matched filter over the whole slot (a sine of any
// phase): the tone it names. Candidates are ZVEI-1's 16 tones at the frequency error told,
// or, searching, at every error of +-GenieSearchPercent in GenieStepPercent steps.
std::vector<std::string> GenieCalls(const Generated& g, double toldPercent, bool search) {
  const size_t length = g.toneSamples;
  struct Candidate {
    char tone;
    std::vector<float> c, s;
  };
  std::vector<Candidate> candidates;
  const int steps = search ? static_cast<int>(std::lround(GenieSearchPercent / GenieStepPercent)) : 0;
  for (int t = 0; t < 16; ++t) {
    for (int k = -steps; k <= steps; ++k) {
      const double percent = search ? k * GenieStepPercent : toldPercent;
      const double w = 2 * Pi * GenieHz[t] * (1 + percent / 100) / Rate;
      Candidate c{GenieChars[t], std::vector<float>(length), std::vector<float>(length)};
      for (size_t n = 0; n < length; ++n) {
        c.c[n] = static_cast<float>(std::cos(w * n));
        c.s[n] = static_cast<float>(std::sin(w * n));
      }
      candidates.push_back(std::move(c));
    }
  }
  constexpr int Sums = 8;  // independent sums, for speed
  std::vector<std::string> decoded;
  const size_t slots = length ? g.slots.size() / length : 0;
  for (size_t slot = 0; slot < slots; ++slot) {
    if (slot % CallLength == 0) decoded.emplace_back();
    const float* x = &g.slots[slot * length];
    double best = -1;
    char tone = '?';
    for (const Candidate& c : candidates) {
      float re[Sums] = {}, im[Sums] = {};
      size_t n = 0;
      for (; n + Sums <= length; n += Sums)
        for (int j = 0; j < Sums; ++j) {
          re[j] += x[n + j] * c.c[n + j];
          im[j] += x[n + j] * c.s[n + j];
        }
      double sumRe = 0, sumIm = 0;
      for (int j = 0; j < Sums; ++j) sumRe += re[j], sumIm += im[j];
      for (; n < length; ++n) sumRe += x[n] * c.c[n], sumIm += x[n] * c.s[n];
      const double power = sumRe * sumRe + sumIm * sumIm;
      if (power > best) best = power, tone = c.tone;
    }
    decoded.back() += tone;
  }
  return decoded;
}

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
  constexpr double SnrDb = 10, LeadSeconds = 0.5, ToneLength = ToneSeconds;  // a call's tone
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

// Opens `path` onto descriptor `fd` in a child about to exec: no stdio there, since other
// threads of the parent may have held its locks at the fork.
bool Redirect(const char* path, int flags, int fd) {
  const int opened = open(path, flags, 0644);
  if (opened < 0) return false;
  if (opened != fd && (dup2(opened, fd) < 0 || close(opened) != 0)) return false;
  return true;
}

// Runs argv in `cwd` with standard output into `out`; CPU time of the child alone.
bool Execute(const std::vector<std::string>& argv, const std::string& cwd, const std::string& out, double& cpu,
             long& rss) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (!Redirect(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO)) _exit(126);
    if (!Redirect("/dev/null", O_RDONLY, STDIN_FILENO)) _exit(126);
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

std::vector<std::string> LoggedCalls(const std::string& log) {
  std::vector<std::string> calls;
  for (const std::string& line : FileLines(log))
    if (line.size() >= CallLength) calls.push_back(line.substr(0, CallLength));
  return calls;
}

// Every classified cycle turns the spinner: one of its four pictures and a carriage return.
long SpinnerTurns(const std::string& console) {
  std::ifstream in(console, std::ios::binary);
  long turns = 0;
  char previous = 0, c;
  while (in.get(c)) {
    if (c == '\r' && std::strchr("|/-\\", previous) && previous != 0) ++turns;
    previous = c;
  }
  return turns;
}

// `console`: where standard output goes; empty for a file of the run's own.
Run RunVeska(const std::string& veska, const std::string& frontEnd, const std::string& dir, const Recording& r,
             const std::string& console = "") {
  Run run;
  const std::string cwd = dir + "/veska-" + frontEnd;
  std::filesystem::create_directories(cwd);
  std::remove((cwd + "/veska.log").c_str());
  const std::string out = console.empty() ? cwd + "/console.bin" : console;
  std::vector<std::string> argv = {veska, "--converter", frontEnd, "--audio", dir + "/" + r.name + ".wav",
                                   "--start-time", StartTime, Port};
  if (r.heard) argv.insert(argv.begin() + 1, {"--tones", r.heard->name});
  run.ok = Execute(argv, cwd, out, run.cpuSeconds, run.maxRssKb);
  run.calls = LoggedCalls(cwd + "/veska.log");
  if (console.empty()) run.spinnerTurns = SpinnerTurns(out);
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
  bool present = false;  // this decoder ran
};

Figures Score(const std::vector<std::string>& sent, const Run& run, double seconds) {
  Figures f;
  f.found = Found(sent, run.calls);
  f.false_ = static_cast<int>(run.calls.size()) - f.found;
  f.speed = run.cpuSeconds > 0 ? seconds / run.cpuSeconds : 0;
  f.rssKb = run.maxRssKb;
  f.ok = run.ok;
  f.present = true;
  return f;
}

// The genie decodes every slot: a call is found when all its tones are right, else it is
// a wrong (false) call.
Figures ScoreGenie(const Generated& g, double toldPercent, bool search) {
  Figures f;
  const std::vector<std::string> decoded = GenieCalls(g, toldPercent, search);
  for (size_t i = 0; i < g.calls.size(); ++i) (decoded[i] == OnAir(g.calls[i]) ? f.found : f.false_)++;
  f.present = true;
  return f;
}

std::string Cell(const Figures& f) {
  if (!f.present) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%d/%d", f.found, f.false_);
  return text;
}

double RecordingSeconds(const std::string& wav) {
  SF_INFO info{};
  SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
  const double seconds = f ? static_cast<double>(info.frames) / info.samplerate : 0;
  if (f) sf_close(f);
  return seconds;
}

void RemoveRecording(const std::string& dir, const Recording& r) {
  std::remove((dir + "/" + r.name + ".wav").c_str());
  std::remove((dir + "/" + r.name + ".raw").c_str());
}

// ---- The curves ----------------------------------------------------------------------------

struct Channel {
  std::string name;   // for --only and the file names
  std::string title;  // as printed
  bool fm = false;
  double twistDbPerOctave = 0;
  double offsetPercent = 0;
  bool talk = false;
  double goalDb = NAN;  // the filter's 95 % point should be at or below it
  unsigned number = 0;  // in the list of every channel: its seed, the same with --only
};

enum Column { Filter, HamComm, Multimon, Genie, GenieSearch, Columns };
const char* const ColumnNames[Columns] = {"filter", "hamcomm", "multimon-ng", "genie", "genie +-1.5%"};

struct Point {
  double snrDb = 0;
  Figures f[Columns];
};

struct Curve {
  Channel channel;
  std::vector<Point> points;
};

// The SNR grid of a curve, from the top down.
std::vector<double> SnrGrid(bool quick) {
  if (quick) return {20, 0};
  std::vector<double> grid = {30, 25, 20, 16, 13};
  for (int snr = 10; snr >= -22; --snr) grid.push_back(snr);
  return grid;
}

// Calls found to count as FoundShare of `calls`.
int NeededFor(int calls) { return static_cast<int>(std::ceil(FoundShare * calls - 1e-9)); }

// One curve: down the grid until every column has missed the share twice in a row.
Curve RunCurve(const Channel& channel, const std::string& veska, const std::string& dir, unsigned seed, int calls,
               bool quick, const std::vector<float>* talk, bool keep) {
  Curve curve{channel, {}};
  std::filesystem::create_directories(dir);
  const int needed = NeededFor(calls);
  int missedInARow = 0;
  unsigned k = 0;
  for (double snr : SnrGrid(quick)) {
    Recording r;
    r.name = channel.name + "_" + std::to_string(static_cast<int>(snr));
    r.snrDb = snr;
    r.calls = calls;
    r.fm = channel.fm;
    r.twistDbPerOctave = channel.twistDbPerOctave;
    r.offsetPercent = channel.offsetPercent;
    r.talk = channel.talk;
    const Generated g = Generate(r, dir, seed + 7919 * ++k, talk);
    const double seconds = RecordingSeconds(dir + "/" + r.name + ".wav");
    Point p;
    p.snrDb = snr;
    p.f[Filter] = Score(g.calls, RunVeska(veska, "filter", dir, r), seconds);
    p.f[HamComm] = Score(g.calls, RunVeska(veska, "hamcomm", dir, r), seconds);
    if (Rate == MultimonRate) p.f[Multimon] = Score(g.calls, RunMultimon(dir, r), seconds);
    p.f[Genie] = ScoreGenie(g, channel.offsetPercent, false);
    p.f[GenieSearch] = ScoreGenie(g, 0, true);
    if (!keep) {
      RemoveRecording(dir, r);
    } else {
      std::ofstream list(dir + "/" + r.name + ".calls");  // what was sent, beside the recording
      for (const std::string& call : g.calls) list << call << "\n";
    }
    curve.points.push_back(p);
    bool anyFound = false;
    for (const Figures& f : p.f) anyFound |= f.present && f.found >= needed;
    missedInARow = anyFound ? 0 : missedInARow + 1;
    if (missedInARow >= 2) break;
  }
  return curve;
}

// Where a curve's column falls below the share: the lowest SNR down to which every point
// holds it, interpolated to the next point down. NAN: never held; -INFINITY: held to the end.
double FoundPoint(const Curve& curve, int column, int calls) {
  const double needed = FoundShare * calls;
  size_t held = 0;
  while (held < curve.points.size() && curve.points[held].f[column].found >= needed) ++held;
  if (held == 0) return NAN;
  if (held == curve.points.size()) return -INFINITY;
  const Point &above = curve.points[held - 1], &below = curve.points[held];
  const double fa = above.f[column].found, fb = below.f[column].found;
  return below.snrDb + (above.snrDb - below.snrDb) * (needed - fb) / (fa - fb);
}

std::string PointText(const Curve& curve, int column, int calls) {
  if (!curve.points.empty() && !curve.points[0].f[column].present) return "-";
  const double db = FoundPoint(curve, column, calls);
  char text[48];
  if (std::isnan(db)) {
    int best = 0;
    for (const Point& p : curve.points) best = std::max(best, p.f[column].found);
    std::snprintf(text, sizeof text, "never (%d)", best);
  } else if (std::isinf(db)) {
    std::snprintf(text, sizeof text, "< %.0f", curve.points.back().snrDb);
  } else {
    std::snprintf(text, sizeof text, "%+.1f", db);
  }
  return text;
}

int FalseCalls(const Curve& curve, int column) {
  int sum = 0;
  for (const Point& p : curve.points) sum += p.f[column].false_;
  return sum;
}

// The curves, a row per point; rows where every column found every call without a false
// one are left out but for the last of them.
void PrintCurves(const std::vector<Curve>& curves, int calls) {
  std::printf("\nCurves: calls found/false of %d a point (SNR: tone power over all the noise; FM: CNR in 12.5 kHz)\n", calls);
  for (const Curve& c : curves) {
    std::printf("\n%s\n  %6s", c.channel.title.c_str(), "dB");
    for (const char* name : ColumnNames) std::printf(" | %-12s", name);
    std::printf("\n");
    for (size_t i = 0; i < c.points.size(); ++i) {
      auto perfect = [&](const Point& p) {
        for (const Figures& f : p.f)
          if (f.present && (f.found != calls || f.false_ != 0)) return false;
        return true;
      };
      if (i + 1 < c.points.size() && perfect(c.points[i]) && perfect(c.points[i + 1])) continue;
      std::printf("  %6.0f", c.points[i].snrDb);
      for (const Figures& f : c.points[i].f) std::printf(" | %-12s", Cell(f).c_str());
      std::printf("\n");
    }
  }
}

void PrintFoundPoints(const std::vector<Curve>& curves, int calls) {
  std::printf("\nSNR (dB) at which %.0f %% of the calls are found, and false calls over the whole curve:\n\n",
              FoundShare * 100);
  std::printf("%-58s | %-11s | %-11s | %-11s | %-11s | %-12s | %-5s | false calls: filter/hamcomm/multimon-ng, wrong: genie\n",
              "audio", "filter", "hamcomm", "multimon-ng", "genie", "genie +-1.5%", "goal");
  std::printf("%s\n", std::string(166, '-').c_str());
  for (const Curve& c : curves) {
    char goal[16] = "-";
    if (!std::isnan(c.channel.goalDb)) std::snprintf(goal, sizeof goal, "%+.0f", c.channel.goalDb);
    std::printf("%-58s", c.channel.title.c_str());
    for (int col = 0; col < Columns; ++col) std::printf(" | %-*s", col == GenieSearch ? 12 : 11, PointText(c, col, calls).c_str());
    std::printf(" | %-5s | %d/%d/%d/%d\n", goal, FalseCalls(c, Filter), FalseCalls(c, HamComm), FalseCalls(c, Multimon),
                FalseCalls(c, Genie));
  }
}

std::vector<Channel> Channels() {
  std::vector<Channel> channels;
  auto add = [&](const std::string& name, const std::string& title, double goal) {
    Channel c;
    c.name = name;
    c.title = title;
    c.goalDb = goal;
    c.number = static_cast<unsigned>(channels.size());
    channels.push_back(c);
    return &channels.back();
  };
  add("white", "white noise (full band)", -15);
  if (Rate >= 2 * FmChannel::ChannelHz / 2 + 2000)
    add("fm", "narrowband FM below threshold (CNR in 12.5 kHz)", 0.8)->fm = true;
  add("twist+6", "twist +6 dB per octave about 1660 Hz", -13)->twistDbPerOctave = 6;
  add("twist-6", "twist -6 dB per octave about 1660 Hz", -13)->twistDbPerOctave = -6;
  for (double offset : {-3.0, -1.5, -1.0, -0.5, 0.5, 1.0, 1.5, 3.0}) {
    std::ostringstream name, title;
    name << "error" << (offset > 0 ? "+" : "") << offset;
    title << "frequency error " << (offset > 0 ? "+" : "") << offset << " %";
    add(name.str(), title.str(), std::fabs(offset) <= 1 ? -14 : NAN)->offsetPercent = offset;
  }
  for (double twist : {6.0, -6.0})
    for (double offset : {1.0, -1.0}) {
      std::ostringstream name, title;
      name << "twist" << (twist > 0 ? "+" : "") << twist << "_error" << (offset > 0 ? "+" : "") << offset;
      title << "twist " << (twist > 0 ? "+" : "") << twist << " dB/oct with " << (offset > 0 ? "+" : "") << offset << " %";
      Channel* c = add(name.str(), title.str(), -11);
      c->twistDbPerOctave = twist;
      c->offsetPercent = offset;
    }
  add("talk", "speech 6 dB under the tones, around and between the calls", 10)->talk = true;
  return channels;
}

// Every curve, `jobs` at once, each in a directory of its own.
std::vector<Curve> RunCurves(const std::vector<Channel>& channels, const std::string& veska, const std::string& dir,
                             unsigned seed, int calls, bool quick, const std::vector<float>* talk, bool keep, int jobs) {
  std::vector<Curve> curves(channels.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int j = 0; j < jobs; ++j)
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < channels.size();)
        curves[i] = RunCurve(channels[i], veska, dir + "/" + channels[i].name, seed * 1000 + 500 + channels[i].number,
                             calls, quick, talk, keep);
    });
  for (std::thread& w : workers) w.join();
  return curves;
}

// ---- The soak -------------------------------------------------------------------------------

struct SoakFigures {
  int sent = 0;
  Figures f[2];  // filter, hamcomm
  double wallSeconds = 0;
};

// `seconds` of raw audio on standard input of both front ends at once: a call every
// SoakCallEvery s at -20 dBFS over white noise of RMS SoakNoise. The noise comes from a
// table of Gaussian samples read at random places, so that a day takes seconds to make.
SoakFigures Soak(const std::string& veska, const std::string& dir, unsigned seed, double seconds) {
  constexpr double SoakCallEvery = 60;
  constexpr double SoakNoise = 300.0 / 32767;
  constexpr size_t NoiseTable = 1 << 22, Block = 4096;
  const auto began = std::chrono::steady_clock::now();
  const char* frontEnds[2] = {"filter", "hamcomm"};
  pid_t pids[2];
  int pipes[2];
  std::string cwds[2];
  std::fflush(stdout);
  signal(SIGPIPE, SIG_IGN);
  for (int k = 0; k < 2; ++k) {
    cwds[k] = dir + "/soak-" + frontEnds[k];
    std::filesystem::create_directories(cwds[k]);
    std::remove((cwds[k] + "/veska.log").c_str());
    int fd[2];
    if (pipe(fd) != 0) std::exit(1);
    const std::string console = cwds[k] + "/console.bin";
    std::vector<std::string> argv = {veska, "--converter", frontEnds[k], "--audio", "-", "--rate", std::to_string(Rate),
                                     "--start-time", StartTime, Port};
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pids[k] = fork();
    if (pids[k] == 0) {
      close(fd[1]);
      if (k == 1) close(pipes[0]);
      if (dup2(fd[0], STDIN_FILENO) < 0 || chdir(cwds[k].c_str()) != 0) _exit(126);
      if (!Redirect(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO)) _exit(126);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(fd[0]);
    pipes[k] = fd[1];
  }
  // The table after the forks: a child's largest resident set counts what it held before its exec.
  std::mt19937 random(seed);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::vector<float> table(NoiseTable + Block);
  for (float& v : table) v = static_cast<float>(SoakNoise) * gauss(random);
  SoakFigures s;
  std::vector<std::string> calls;
  const uint64_t total = static_cast<uint64_t>(seconds * Rate), every = static_cast<uint64_t>(SoakCallEvery * Rate);
  const uint64_t toneSamples = static_cast<uint64_t>(ToneSeconds * Rate), callSamples = toneSamples * CallLength;
  const uint64_t firstCall = static_cast<uint64_t>(LeadInSeconds * Rate);
  std::uniform_int_distribution<size_t> place(0, NoiseTable - 1);
  std::vector<int16_t> block(Block);
  std::string tones;
  double phase = 0;
  bool writing = true;
  for (uint64_t at = 0; at < total && writing; at += Block) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(Block, total - at));
    const float* noise = &table[place(random)];
    for (size_t i = 0; i < n; ++i) {
      const uint64_t t = at + i;
      double v = noise[i];
      if (t >= firstCall) {
        const uint64_t into = (t - firstCall) % every;
        if (into == 0) {
          calls.push_back(RandomCall(random));
          tones = OnAir(calls.back());
        }
        if (into < callSamples && !tones.empty()) {
          phase += 2 * Pi * DigitHz(tones[into / toneSamples]) / Rate;
          if (phase > 2 * Pi) phase -= 2 * Pi;
          v += ToneAmplitude * std::sin(phase);
        }
      }
      block[i] = static_cast<int16_t>(std::lround(std::fmax(-1.0, std::fmin(v, 32767.0 / 32768)) * 32768));
    }
    for (int k = 0; k < 2; ++k) {
      const char* bytes = reinterpret_cast<const char*>(block.data());
      size_t left = n * sizeof(int16_t);
      while (left > 0) {
        const ssize_t w = write(pipes[k], bytes, left);
        if (w <= 0) {
          writing = false;
          break;
        }
        bytes += w;
        left -= static_cast<size_t>(w);
      }
    }
  }
  for (int k = 0; k < 2; ++k) close(pipes[k]);
  s.sent = static_cast<int>(calls.size());
  for (int k = 0; k < 2; ++k) {
    int status = 0;
    struct rusage usage {};
    Run run;
    run.ok = wait4(pids[k], &status, 0, &usage) == pids[k] && WIFEXITED(status) && WEXITSTATUS(status) == 0 && writing;
    run.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
    run.maxRssKb = usage.ru_maxrss;
    run.calls = LoggedCalls(cwds[k] + "/veska.log");
    s.f[k] = Score(calls, run, seconds);
  }
  s.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return s;
}

int RunSoak(const std::string& veska, const std::string& dir, unsigned seed, double hours) {
  std::printf("Soak: raw audio on standard input, a call every 60 s at -20 dBFS over white noise of RMS 300 of\n"
              "32767 (about 27 dB), through both front ends at once; found/false of the calls sent, largest resident set.\n\n");
  bool ok = true;
  for (double h : {1.0, hours}) {
    const SoakFigures s = Soak(veska, dir, seed, h * HourSeconds);
    std::printf("%5.1f h (%.0f s to make and decode): %d calls sent; filter %s, %.1f MB; hamcomm %s, %.1f MB\n", h,
                s.wallSeconds, s.sent, Cell(s.f[0]).c_str(), s.f[0].rssKb / 1024.0, Cell(s.f[1]).c_str(),
                s.f[1].rssKb / 1024.0);
    std::fflush(stdout);
    ok &= s.f[0].ok && s.f[1].ok;
    if (h == hours) {
      const bool all = s.f[0].found == s.sent && s.f[0].false_ == 0;
      std::printf("goal: every call logged by the filter: %s; memory under 10 MB: %s\n", all ? "met" : "NOT met",
                  s.f[0].rssKb < 10 * 1024 ? "met" : "NOT met");
    }
    if (h == hours) break;
  }
  return ok ? 0 : 1;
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
    const std::vector<std::string> sent = Generate(r, dir, seed * 1000 + 500 + n, nullptr).calls;
    const bool cross = r.sent != r.heard;
    const Run ourRun = RunVeska(veska, "filter", dir, r);
    Figures ours = Score(sent, ourRun, 0);
    Figures peer = Rate == MultimonRate ? Score(sent, RunMultimon(dir, r), 0) : Figures{};
    // The station's own ZVEI-1 table holds special tones beside the digits (U 1750 Hz,
    // L 1860 Hz, J 2135 Hz ...), on or near some tones of the other sets: such calls are
    // false calls too, and told apart.
    int specials = 0;
    if (cross) {  // a call in the wrong set is false even where its digits match
      ours.false_ += ours.found;
      ours.found = 0;
      peer.false_ += peer.found;
      peer.found = 0;
      for (const std::string& call : ourRun.calls)
        specials += call.find_first_not_of("0123456789") != std::string::npos;
    }
    bool bad = !ours.ok || !peer.ok || ours.false_ != 0 || ours.found < peer.found;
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
    } else {
      std::ofstream list(dir + "/" + r.name + ".calls");  // what was sent, beside the recording
      for (const std::string& call : sent) list << call << "\n";
    }
  }
  return !failed;
}

// The first line of multimon-ng's help names its version.
std::string MultimonVersion() {
  std::string cmd = std::string(VESKA_MULTIMON_NG) + " -h 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "?";
  char line[128] = "";
  if (!std::fgets(line, sizeof line, p)) line[0] = 0;
  pclose(p);
  std::string v = line;
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false, setsOnly = false, soak = false;
  unsigned seed = 9;
  double soakHours = 24;
  int jobs = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1);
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
    } else if (a == "--jobs" && i + 1 < argc) {
      jobs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--soak") {
      soak = true;
      if (i + 1 < argc && argv[i + 1][0] != '-') soakHours = std::max(1.0, std::atof(argv[++i]));
    } else {
      std::fprintf(stderr,
                   "usage: compare_decoders [--quick] [--seed N] [--veska PATH] [--only NAME] [--keep DIR] [--rate N]\n"
                   "                        [--jobs N] [--soak [HOURS]] [--sets-only]\n");
      return 2;
    }
  }
  const int calls = quick ? 4 : CallsPerPoint;
  const double scale = quick ? 0.01 : 1;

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
  std::printf("seed %u, %u Hz, calls at -20 dBFS; %u cores; veska: %s\n", seed, Rate, std::thread::hardware_concurrency(),
              veska.c_str());
  if (Rate == MultimonRate) std::printf("%s\n", MultimonVersion().c_str());
  std::printf("\n");
  if (soak) {
    const int status = RunSoak(veska, dir, seed, quick ? 1 : soakHours);
    std::filesystem::remove_all(tmp);
    return status;
  }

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
  const std::vector<Channel> allChannels = Channels();
  std::vector<Channel> channels;
  for (const Channel& c : allChannels)
    if (only.empty() || c.name == only) channels.push_back(c);
  bool onlyRecording = false;
  for (const Recording& r : recordings) onlyRecording |= r.name == only;

  bool failed = false;
  long filterRss = 0;
  std::string notes;
  struct Speed {
    std::string name;
    double file = 0, null = 0, multimon = 0;
  };
  std::vector<Speed> speeds;
  Figures pairs100, pairs150;
  if (only.empty() || onlyRecording) {
    std::printf("%-18s %6s | %-18s %8s | %-14s %8s | %-14s %8s | %7s | %-9s\n", "recording", "calls",
                "filter found/false", "speed", "hamcomm", "speed", "multimon-ng", "speed", "ratio", "genie");
    std::printf("%s\n", std::string(132, '-').c_str());
  }
  unsigned n = 0;
  for (const Recording& r : recordings) {
    ++n;
    if (setsOnly || (!only.empty() && r.name != only)) continue;
    const Generated g = Generate(r, dir, seed * 1000 + n, nullptr);
    const std::vector<std::string>& sent = g.calls;
    const double seconds = RecordingSeconds(dir + "/" + r.name + ".wav");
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
    const Figures genie = r.calls > 0 ? ScoreGenie(g, r.offsetPercent, false) : Figures{};
    failed |= !filter.ok || !hamcomm.ok || !multimon.ok;
    filterRss = std::max(filterRss, filter.rssKb);
    if (r.pairGap == 0.1) pairs100 = filter;
    if (r.pairGap == 0.15) pairs150 = filter;
    if (r.speedRow && r.calls > 0) {
      // The console on /dev/null as well: a device gets each write at once.
      const Run nullRun = RunVeska(veska, "filter", dir, r, "/dev/null");
      speeds.push_back({r.name, filter.speed, nullRun.cpuSeconds > 0 ? seconds / nullRun.cpuSeconds : 0, multimon.speed});
    }
    char ratio[16] = "";
    if (multimon.speed > 0) std::snprintf(ratio, sizeof ratio, "%.2fx", filter.speed / multimon.speed);
    char peer[40] = "-";
    if (Rate == MultimonRate) std::snprintf(peer, sizeof peer, "%-14s %8.0f", Cell(multimon).c_str(), multimon.speed);
    std::printf("%-18s %6zu | %-18s %8.0f | %-14s %8.0f | %-23s | %7s | %-9s\n", r.name.c_str(), sent.size(),
                Cell(filter).c_str(), filter.speed, Cell(hamcomm).c_str(), hamcomm.speed, peer, ratio, Cell(genie).c_str());
    std::fflush(stdout);
    if (quick && r.name == "snr20" && (filter.found != calls || filter.false_ != 0)) failed = true;
    if (keep.empty()) {
      RemoveRecording(dir, r);
    } else {
      std::ofstream list(dir + "/" + r.name + ".calls");  // what was sent, beside the recording
      for (const std::string& call : sent) list << call << "\n";
    }
  }
  if (!setsOnly && (only.empty() || onlyRecording)) {
    std::printf("\nfound/false: calls found of those sent / five-character calls not sent; speed: audio seconds per\n"
                "CPU second of the whole program; ratio: the filter's speed over multimon-ng's; genie: told the\n"
                "slots and the frequency error. Largest RSS of veska with the filter: %.1f MB.\n",
                filterRss / 1024.0);
    if (!notes.empty()) std::printf("\n%s", notes.c_str());
  }
  if (!speeds.empty()) {
    std::printf("\nSpeed, audio seconds per CPU second: the filter with the console on a file and on /dev/null, and\n"
                "multimon-ng, with the filter's speed over multimon-ng's:\n");
    for (const Speed& s : speeds)
      std::printf("  %-16s filter %8.0f (file) %8.0f (/dev/null) | multimon-ng %6.0f | %6.2fx (file) %6.2fx (/dev/null)\n",
                  s.name.c_str(), s.file, s.null, s.multimon, s.multimon > 0 ? s.file / s.multimon : 0,
                  s.multimon > 0 ? s.null / s.multimon : 0);
  }

  std::vector<Curve> curves;
  if (!setsOnly && !channels.empty() && (only.empty() || !onlyRecording)) {
    std::vector<float> talk;
    for (const Channel& c : channels)
      if (c.talk && talk.empty()) {
        std::mt19937 random(seed * 1000 + 499);
        talk = ReadSpeech(dir, quick ? 20 : TalkSeconds, random);
      }
    curves = RunCurves(channels, veska, dir, seed, calls, quick, &talk, !keep.empty(), jobs);
    PrintCurves(curves, calls);
    PrintFoundPoints(curves, calls);
  }
  if (only.empty() && !setsOnly) PrintFrontEnds(seed);
  if (only.empty() && !setsOnly && !PrintSirens(seed, quick)) failed = true;
  if (!CompareToneSets(veska, dir, seed, calls, quick, only, !keep.empty())) {
    std::fprintf(stderr, "compare_decoders: with a tone set, veska found fewer calls than multimon-ng or made a false call\n");
    failed = true;
  }

  // The goals, each met or not, from this run.
  if (only.empty() && !quick && !setsOnly) {
    std::printf("\nGoals:\n");
    auto line = [](bool met, const std::string& text) { std::printf("  %-7s %s\n", met ? "met" : "NOT met", text.c_str()); };
    int falseCalls = 0, wrongAtErrors = 0;
    for (const Curve& c : curves) {
      falseCalls += FalseCalls(c, Filter);
      if (c.channel.offsetPercent != 0 && c.channel.twistDbPerOctave == 0) wrongAtErrors += FalseCalls(c, Filter);
      if (!std::isnan(c.channel.goalDb)) {
        const double db = FoundPoint(c, Filter, calls);
        char text[160];
        std::snprintf(text, sizeof text, "%s: 95 %% at %s dB, goal <= %+.1f", c.channel.title.c_str(),
                      PointText(c, Filter, calls).c_str(), c.channel.goalDb);
        line(!std::isnan(db) && db <= c.channel.goalDb, text);
      }
      if (c.channel.talk) {
        for (const Point& p : c.points)
          if (p.snrDb == 20) {
            char text[96];
            std::snprintf(text, sizeof text, "speech: 99 %% of the calls at 20 dB: %d of %d", p.f[Filter].found, calls);
            line(p.f[Filter].found >= std::ceil(0.99 * calls), text);
          }
      }
    }
    line(falseCalls == 0, "no false call over every curve: " + std::to_string(falseCalls));
    line(wrongAtErrors == 0, "no wrong call at any frequency error up to 3 %: " + std::to_string(wrongAtErrors));
    line(pairs150.found >= 59, "calls 150 ms apart: " + std::to_string(pairs150.found) + " of 60, goal 59");
    line(pairs100.found >= 55, "calls 100 ms apart: " + std::to_string(pairs100.found) + " of 60, goal 55");
    for (const Speed& s : speeds) {
      const double goal = s.name == "noisy_hour" ? 8 : 25;
      char text[160];
      std::snprintf(text, sizeof text, "%s: %.2fx multimon-ng (console on a file), goal %.0fx the newest, %.0fx Debian's",
                    s.name.c_str(), s.multimon > 0 ? s.file / s.multimon : 0, goal, goal == 8 ? 11.0 : 35.0);
      line(s.multimon > 0 && s.file / s.multimon >= goal, text);
    }
    line(filterRss < 10 * 1024, "memory under 10 MB: " + std::to_string(filterRss / 1024) + " MB (the soak: --soak)");
  }
  std::filesystem::remove_all(tmp);
  if (failed) std::fprintf(stderr, "compare_decoders: a decoder failed, or the filter missed a clean call\n");
  return failed ? 1 : 0;
}
