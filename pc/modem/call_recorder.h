#pragma once
// A WAV file of the receiver's audio for every call the program notes: from PreRollSeconds
// before the call's first tone until `afterSeconds` after the note, one file for each call,
// as many at a time as calls overlap. The audio before the note comes from the recent
// audio kept here, the rest as the modem reads it. A recording that cannot be written
// (a full disk) ends there and is told; the station goes on.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "pc/host/recording_folder.h"
#include "pc/host/sample_sink.h"
#include "pc/modem/audio_tap.h"
#include "pc/modem/recent_audio.h"
#include "pc/modem/tone_bursts.h"

namespace pc {

class CallRecorder final : public AudioTap {
 public:
  static constexpr double PreRollSeconds = 1.0;
  // How far back a recording may reach from its note: the pre-roll, a long call, and the
  // reactions (a send) that come before the note.
  static constexpr uint32_t ReachBackSeconds = 15;

  // `readAhead`: how many samples the modem may have read beyond the virtual time.
  CallRecorder(uint32_t sampleRate, size_t readAhead, uint32_t afterSeconds);
  bool Open(const std::string& folder, RecordingRetention retention, std::string& error);

  // The recording of `call`, noted at `clock` and `isoTime`: its path. The file is made,
  // and given what the recent audio holds of it, by the next CatchUp, so that a failure
  // is told after the call.
  std::string Record(uint64_t clock, const std::string& isoTime, const std::string& call);
  void CatchUp();
  // Ends the recordings still running, with the audio they have.
  void Finish();

  // A recording of `call` that failed, with the cause (one line naming the file).
  std::function<void(const std::string& call, const std::string& path, const std::string& error)> onFailure;

  void Heard(const float* samples, size_t count) override;
  void Edge(uint64_t clock) override { bursts_.Edge(clock); }

 private:
  struct Recording {
    std::string call, path;
    std::unique_ptr<SampleSink> sink;
    uint64_t next = 0, end = 0;  // the next sample to write, and the one after the last
  };
  // Makes the file if it is not made yet and writes what the recent audio holds of the
  // recording; false once it has ended (done or failed).
  bool Feed(Recording& recording);
  void Close(Recording& recording);
  uint64_t SampleAt(uint64_t clock) const;

  uint32_t rate_;
  uint32_t afterSeconds_;
  RecentAudio recent_;
  ToneBursts bursts_;
  RecordingFolder folder_;
  std::list<Recording> recordings_;
  std::vector<int16_t> block_;
};

}  // namespace pc
