/*
 * Writes a WAV file around each noted call out of a store of recently heard samples. Record only
 * works out the span to keep, in samples from the first one heard, and queues it; the file is
 * opened and filled by the next CatchUp, which Heard runs before and after storing new samples. A
 * recording leaves the queue when its span is written or its file fails, and Finish cuts short
 * those still waiting for audio.
 */
#include "pc/modem/call_recorder.h"

#include <algorithm>
#include <set>

#include "pc/host/wav_file_sink.h"
#include "platform/pit.h"

namespace pc {

CallRecorder::CallRecorder(uint32_t sampleRate, size_t readAhead, uint32_t afterSeconds)
    : rate_(sampleRate),
      afterSeconds_(afterSeconds),
      recent_(readAhead + static_cast<size_t>(sampleRate) * ReachBackSeconds) {}

bool CallRecorder::Open(const std::string& folder, RecordingRetention retention, std::string& error) {
  return folder_.Open(folder, retention, error);
}

// Multiplying first keeps the fraction: half a second of clocks at 8000 samples a second gives
// 4000, where dividing first would give 0.
uint64_t CallRecorder::SampleAt(uint64_t clock) const { return clock * rate_ / Pit::ClockHz; }

std::string CallRecorder::Record(uint64_t clock, const std::string& isoTime, const std::string& call) {
  // A call whose tones DSR did not show as such starts its pre-roll from the note.
  uint64_t firstTone = clock;
  bursts_.FirstToneBefore(clock, firstTone);
  const uint64_t preRoll = static_cast<uint64_t>(PreRollSeconds * rate_);
  const uint64_t start = SampleAt(firstTone);
  Recording recording;
  recording.call = call;
  recording.path = folder_.NewPath(isoTime, call);
  // The test keeps the unsigned subtraction from wrapping near the start; the maximum then skips
  // samples no longer held.
  recording.next = std::max(start > preRoll ? start - preRoll : 0, recent_.Begin());
  recording.end = SampleAt(clock) + uint64_t{afterSeconds_} * rate_;
  recordings_.push_back(std::move(recording));
  return recordings_.back().path;
}

void CallRecorder::CatchUp() {
  for (auto r = recordings_.begin(); r != recordings_.end();) r = Feed(*r) ? std::next(r) : recordings_.erase(r);
}

void CallRecorder::Heard(const float* samples, size_t count) {
  // What a new recording needs of the oldest audio is written before it is overwritten.
  CatchUp();
  recent_.Push(samples, count);
  CatchUp();
}

bool CallRecorder::Feed(Recording& recording) {
  if (!recording.sink) {
    std::string error;
    recording.sink = OpenWavFileSink(recording.path, rate_, error);
    if (!recording.sink) {
      if (onFailure) onFailure(recording.call, recording.path, error);
      return false;
    }
  }
  // With next at 500, end at 2000 and audio heard up to 1200, this writes 700 samples and keeps
  // the recording queued.
  const uint64_t to = std::min(recording.end, recent_.End());
  if (recording.next < to) {
    block_.clear();
    recent_.CopyOut(recording.next, to, block_);
    std::string error;
    if (!recording.sink->Write(block_.data(), block_.size(), error)) {
      std::string ignored;
      recording.sink->Close(ignored);
      recording.sink.reset();
      if (onFailure) onFailure(recording.call, recording.path, error);
      return false;
    }
    recording.next = to;
  }
  if (recording.next < recording.end) return true;
  Close(recording);
  return false;
}

void CallRecorder::Close(Recording& recording) {
  std::string error;
  const bool closed = recording.sink->Close(error);
  recording.sink.reset();
  if (!closed && onFailure) onFailure(recording.call, recording.path, error);
  // The recording just ended is the newest: the limits never take it.
  std::set<std::string> inUse{recording.path};
  // Files still being written must not be pruned either.
  for (const Recording& r : recordings_)
    if (r.sink) inUse.insert(r.path);
  folder_.Prune(inUse);
}

void CallRecorder::Finish() {
  CatchUp();
  // Feed drops a recording without a sink, so those left after CatchUp have one for Close to use.
  for (Recording& r : recordings_) Close(r);
  recordings_.clear();
}

}  // namespace pc
