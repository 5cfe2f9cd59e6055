#pragma once
// The HamComm modem's receive side: the receiver's audio through a front end onto the
// 8250's DSR line, or DSR edges at scripted clocks instead of audio.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/chips/uart8250.h"
#include "pc/host/audio_source.h"
#include "pc/machine/machine_core.h"
#include "pc/modem/audio_tap.h"
#include "pc/modem/front_end.h"
#include "pc/modem/input_level.h"
#include "pc/modem/quiet_watch.h"
#include "pc/modem/siren_detector.h"

namespace pc {

// What the modem listens to.
// An input that carries no signal, as the modem tells it.
struct InputQuiet {
  QuietKind kind;   // NoAudio: no samples at all (or none lately, for a live input)
  double seconds;   // how long: of the wall clock for a live input, of the audio at its end
  bool ended;       // the input has ended, having carried no signal at all
};

struct ModemInput {
  std::unique_ptr<AudioSource> audio;  // the receiver's audio, opened; none without audio
  std::string frontEnd;                // what turns it into DSR edges, by name; "" the default
  bool measureLevel = false;           // keep the level meter's seconds (TakeLevelSecond)
  std::string tones;                   // the tone set listened for, by name; "" the station's
  SirenTable sirens;                   // the siren tones to listen for; none listened for when empty
};

class Modem {
 public:
  Modem(Machine& machine, Uart8250& uart);
  // Adds the events of a DSR edge and of the next read of audio, in that order.
  void Attach(Scheduler& scheduler);
  // Listens to the audio, if any; false with `error` set when no front end or tone set
  // has that name, or the front end hears only the station's set.
  bool Start(ModemInput input, std::string& error);
  void ScriptEdges(const std::vector<uint64_t>& clocks);
  bool HasScriptedEdges() const { return !scriptedEdges_.empty(); }
  // The audio comes as it is made (a stream, PulseAudio, a FIFO): it paces the run.
  bool AudioStreamed() const { return audio_ && audio_->MayWait(); }
  // The audio's sample rate; 0 without audio.
  uint32_t SampleRate() const { return audio_ ? audio_->SampleRate() : 0; }
  // How many samples the modem may have read beyond the virtual time (after Start).
  size_t MostReadAhead() const;
  // Hears the audio and DSR beside the front end; nullptr for none.
  void Tap(AudioTap* tap) { tap_ = tap; }
  // With measureLevel: the next second of audio that ended by the virtual time `clock`.
  bool TakeLevelSecond(uint64_t clock, LevelSecond& second) { return level_ && level_->TakeSecond(clock, second); }
  // Told, once the audio has ended, when the operator would press the key that ends the run.
  std::function<void(uint64_t clock, uint16_t key)> onRecordingOver;
  // Called before a read of audio that may wait for the host.
  std::function<void()> beforeHostWait;
  // Whether the time must go on while a live input stalls (an output on the air runs its
  // time); the modem then hears silence for every step of the wall clock that brings no
  // audio, and tells `onStall` when a stall begins.
  std::function<bool()> keepTimeWhileStalled;
  std::function<void()> onStall;
  // Told when the audio ends having carried no signal, and while a live input (one that
  // may wait) carries none: see QuietWatch.
  std::function<void(const InputQuiet& quiet)> onQuiet;
  // A live input carries a signal again after a quiet that was told, which lasted this long.
  std::function<void(double quietSeconds)> onSignalBack;
  // A siren's tones found in the audio, told as soon as the audio is read: ahead of the
  // virtual time, with the clock they were found at.
  std::function<void(const SirenFinding& finding)> onSiren;

 private:
  void Refill();
  void ScheduleRefill();
  bool HearSilenceForAStall();
  size_t ReadAudio();
  void AwaitLiveAudio();
  void WatchQuiet(QuietWatch::Clock::time_point now);
  void NoteArrival(size_t count);
  void Hear(size_t count);
  void TellSirens();
  void Edge();
  void ScheduleNextEdge();

  Machine& machine_;
  Uart8250& uart_;
  Scheduler::EventId edgeEvent_ = 0, refillEvent_ = 0;
  std::unique_ptr<AudioSource> audio_;
  std::unique_ptr<FrontEnd> frontEnd_;
  std::vector<float> audioBuffer_;
  uint64_t audioSamples_ = 0;
  size_t refillLead_ = 0;  // samples ahead of the virtual time that the next refill comes
  std::deque<uint64_t> scriptedEdges_;
  bool dsrLevel_ = false;
  uint64_t pendingEdge_ = Never;
  bool stalled_ = false;
  uint64_t samplesArrived_ = 0;  // read from the input, not the silence of a stall
  bool signalHeard_ = false;     // a sample that is not zero has arrived
  std::optional<QuietWatch> quietWatch_;  // for a live input
  std::optional<InputLevelMeter> level_;
  AudioTap* tap_ = nullptr;
  std::optional<SirenDetector> sirens_;
};

}  // namespace pc
