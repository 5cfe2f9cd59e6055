#include "pc/modem/modem.h"

#include <utility>

#include "platform/pit.h"

namespace pc {
namespace {
constexpr uint64_t ClocksPerSecond = Pit::ClockHz;
// A sound file is read in large blocks: a few system calls an hour. A stream delivers
// only what has arrived, so the block size adds no delay to live audio.
constexpr size_t RefillFrames = 1 << 16;
// The converter needs some audio beyond an edge before it knows it; refilling this far
// ahead of the audio read so far keeps every edge known before its time comes.
constexpr size_t RefillLead = 2048;
// After the last sample the operator "presses a key" once the calls have had time to close.
constexpr uint64_t EndKeyDelay = ClocksPerSecond;
constexpr uint16_t EndOfRecordingKey = 0x011B;  // Esc
}  // namespace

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
  audio_ = std::move(input.audio);
  frontEnd_ = kind->make(audio_->SampleRate());
  audioBuffer_.resize(RefillFrames);
  machine_.scheduler.Schedule(refillEvent_, 0);
  return true;
}

void Modem::Refill() {
  uint32_t rate = audio_->SampleRate();
  if (audio_->MayWait() && beforeHostWait) beforeHostWait();
  size_t n = audio_->Read(audioBuffer_.data(), RefillFrames);
  if (n > 0) {
    frontEnd_->Push(audioBuffer_.data(), n);
    audioSamples_ += n;
    uint64_t leadSample = audioSamples_ > RefillLead ? audioSamples_ - RefillLead : 0;
    machine_.scheduler.Schedule(refillEvent_, leadSample * ClocksPerSecond / rate);
  } else {
    if (!audio_->Error().empty()) machine_.Fail(audio_->Error());
    frontEnd_->Finish();
    onRecordingOver(audioSamples_ * ClocksPerSecond / rate + EndKeyDelay, EndOfRecordingKey);
  }
  ScheduleNextEdge();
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
  pendingEdge_ = Never;
  dsrLevel_ = !dsrLevel_;
  uart_.SetDsr(dsrLevel_);
  ScheduleNextEdge();
}

}  // namespace pc
