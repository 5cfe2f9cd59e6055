#include "pc/modem/modem.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "codec/tone_tables.h"
#include "platform/pit.h"

namespace pc {
namespace {
constexpr uint64_t ClocksPerSecond = Pit::ClockHz;
// A sound file is read in large blocks: a few system calls an hour. A stream delivers
// only what has arrived, so the block size adds no delay to live audio.
constexpr size_t RefillFrames = 1 << 16;
// The converter needs some audio beyond an edge before it knows it; refilling at least
// this far ahead of the audio read so far, and more than its latency, keeps every edge
// known before its time comes.
constexpr size_t RefillLead = 2048;
constexpr size_t LatencyMargin = 256;
// After the last sample the operator "presses a key" once the calls have had time to close.
constexpr uint64_t EndKeyDelay = ClocksPerSecond;
constexpr uint16_t EndOfRecordingKey = 0x011B;  // Esc
// While a live input stalls and an output runs its time, this much wall clock brings this
// much silence: a tick's worth, so the countdowns of the outputs run on.
constexpr int StallStepMs = 55;

bool AnySignal(const float* samples, size_t count) {
  return std::any_of(samples, samples + count, [](float s) { return s != 0.0f; });
}

double Seconds(QuietWatch::Clock::duration d) { return std::chrono::duration<double>(d).count(); }
}  // namespace

size_t Modem::MostReadAhead() const { return RefillFrames + refillLead_; }

Modem::Modem(Machine& machine, Uart8250& uart) : machine_(machine), uart_(uart) {}

void Modem::Attach(Scheduler& scheduler) {
  edgeEvent_ = scheduler.Add([this](uint64_t) { Edge(); });
  refillEvent_ = scheduler.Add([this](uint64_t) { Refill(); });
}

bool Modem::Start(ModemInput input, std::string& error) {
  if (!input.audio) return true;
  const FrontEndKind* kind = FindFrontEnd(input.frontEnd.empty() ? DefaultFrontEnd : input.frontEnd);
  if (!kind) {
    error = "no converter called '" + input.frontEnd + "'";
    return false;
  }
  const ToneSet* tones = input.tones.empty() ? &StationTones : FindToneSet(input.tones);
  if (!tones) {
    error = "no tone set called '" + input.tones + "'";
    return false;
  }
  if (tones != &StationTones && !kind->makeForTones) {
    error = std::string("the ") + kind->name + " converter hears only ZVEI-1";
    return false;
  }
  audio_ = std::move(input.audio);
  frontEnd_ = tones == &StationTones ? kind->make(audio_->SampleRate()) : kind->makeForTones(audio_->SampleRate(), *tones);
  refillLead_ = std::max(static_cast<size_t>(std::ceil(frontEnd_->EdgeLatencySamples())) + LatencyMargin, RefillLead);
  audioBuffer_.resize(RefillFrames);
  if (audio_->MayWait()) quietWatch_.emplace(QuietWatch::Clock::now());
  if (input.measureLevel) level_.emplace(audio_->SampleRate());
  if (!input.sirens.empty()) sirens_.emplace(audio_->SampleRate(), std::move(input.sirens));
  machine_.scheduler.Schedule(refillEvent_, 0);
  return true;
}

// A live input that brings nothing for a step of the wall clock while an output runs its
// time is heard as that step of silence: virtual time waits for audio, a hold on the air
// must not.
bool Modem::HearSilenceForAStall() {
  if (!audio_->MayWait() || !keepTimeWhileStalled || !keepTimeWhileStalled()) return false;
  if (audio_->AwaitAudio(StallStepMs)) {
    stalled_ = false;
    return false;
  }
  WatchQuiet(QuietWatch::Clock::now());
  if (!stalled_ && onStall) onStall();
  stalled_ = true;
  const size_t n = static_cast<size_t>(audio_->SampleRate()) * StallStepMs / 1000;
  std::fill(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
  Hear(n);
  return true;
}

void Modem::Refill() {
  if (audio_->MayWait() && beforeHostWait) beforeHostWait();
  if (HearSilenceForAStall()) {
    ScheduleRefill();
  } else if (size_t n = ReadAudio()) {
    Hear(n);
    ScheduleRefill();
  } else {
    if (!audio_->Error().empty()) {
      machine_.Fail(audio_->Error());
    } else if (!signalHeard_ && onQuiet && !AudioSource::EndedByBreak()) {
      const QuietKind kind = samplesArrived_ == 0 ? QuietKind::NoAudio : QuietKind::Silence;
      onQuiet({kind, static_cast<double>(samplesArrived_) / audio_->SampleRate(), true});
    }
    frontEnd_->Finish();
    if (sirens_) sirens_->Finish();
    TellSirens();
    onRecordingOver(audioSamples_ * ClocksPerSecond / audio_->SampleRate() + EndKeyDelay, EndOfRecordingKey);
  }
  ScheduleNextEdge();
}

// The buffer's first `count` samples go to the front end, and to the level meter.
void Modem::Hear(size_t count) {
  frontEnd_->Push(audioBuffer_.data(), count);
  if (level_) level_->Samples(audioBuffer_.data(), count);
  if (tap_) tap_->Heard(audioBuffer_.data(), count);
  if (sirens_) sirens_->Push(audioBuffer_.data(), count);
  audioSamples_ += count;
  TellSirens();
}

void Modem::TellSirens() {
  SirenFinding finding;
  while (sirens_ && sirens_->PopFinding(finding))
    if (onSiren) onSiren(finding);
}

size_t Modem::ReadAudio() {
  AwaitLiveAudio();
  const size_t n = audio_->Read(audioBuffer_.data(), RefillFrames);
  if (n) NoteArrival(n);
  return n;
}

// A live input is waited for in steps that end when a quiet is due, so that it is told
// while the wait goes on.
void Modem::AwaitLiveAudio() {
  if (!quietWatch_) return;
  for (;;) {
    const QuietWatch::Clock::time_point now = QuietWatch::Clock::now();
    WatchQuiet(now);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(quietWatch_->UntilDue(now));
    if (audio_->AwaitAudio(static_cast<int>(std::max<int64_t>(wait.count(), 1)))) return;
  }
}

void Modem::WatchQuiet(QuietWatch::Clock::time_point now) {
  if (!quietWatch_) return;
  if (std::optional<QuietWatch::Quiet> quiet = quietWatch_->Due(now); quiet && onQuiet)
    onQuiet({quiet->kind, Seconds(quiet->lasted), false});
}

// Once a signal has come, a file's samples need no more looking at; a live input's do.
void Modem::NoteArrival(size_t count) {
  samplesArrived_ += count;
  if (signalHeard_ && !quietWatch_) return;
  const bool signal = AnySignal(audioBuffer_.data(), count);
  signalHeard_ = signalHeard_ || signal;
  if (!quietWatch_) return;
  if (std::optional<QuietWatch::Clock::duration> lasted = quietWatch_->Arrived(QuietWatch::Clock::now(), signal);
      lasted && onSignalBack)
    onSignalBack(Seconds(*lasted));
}

void Modem::ScheduleRefill() {
  uint64_t leadSample = audioSamples_ > refillLead_ ? audioSamples_ - refillLead_ : 0;
  machine_.scheduler.Schedule(refillEvent_, leadSample * ClocksPerSecond / audio_->SampleRate());
}

void Modem::ScriptEdges(const std::vector<uint64_t>& clocks) {
  scriptedEdges_.assign(clocks.begin(), clocks.end());
  ScheduleNextEdge();
}

void Modem::ScheduleNextEdge() {
  if (pendingEdge_ == Never) {
    uint64_t clock;
    if (frontEnd_ && frontEnd_->PopEdge(clock)) {
      pendingEdge_ = clock;
    } else if (!scriptedEdges_.empty()) {
      pendingEdge_ = scriptedEdges_.front();
      scriptedEdges_.pop_front();
    }
  }
  if (pendingEdge_ != Never) machine_.scheduler.Schedule(edgeEvent_, pendingEdge_ > machine_.now ? pendingEdge_ : machine_.now);
}

void Modem::Edge() {
  if (level_) level_->Edge(pendingEdge_);
  if (tap_) tap_->Edge(pendingEdge_);
  pendingEdge_ = Never;
  dsrLevel_ = !dsrLevel_;
  uart_.SetDsr(dsrLevel_);
  ScheduleNextEdge();
}

}  // namespace pc
