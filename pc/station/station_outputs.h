#pragma once
// What the station puts out into the world, built from the options: the trace, the
// events file, the PC speaker and the transmitter's audio (files or live streams), the
// transmitter's key on a real serial port, and the commands for the data lines and for
// every call. Everything the station reports goes through one list of listeners.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pc/events/call_commands.h"
#include "pc/events/event_file.h"
#include "pc/events/json_event_stream.h"
#include "pc/events/lpt_commands.h"
#include "pc/events/siren_commands.h"
#include "pc/events/mqtt/mqtt_link.h"
#include "pc/events/station_events.h"
#include "pc/host/level_recorder.h"
#include "pc/host/pc_speaker.h"
#include "pc/host/ptt_watchdog.h"
#include "pc/host/serial_ptt.h"
#include "pc/machine/machine_core.h"
#include "pc/station/machine_options.h"
#include "pc/station/pacing.h"

namespace pc {

class StationOutputs {
 public:
  // `isoTime` gives the virtual date and time of a clock as the events show it.
  StationOutputs(Machine& machine, Pacing& pacing, std::function<std::string(uint64_t clock)> isoTime);

  // The records that must not miss the start: the trace, the events file and the broker.
  bool OpenRecords(const MachineOptions& options, std::string& error);
  // The sound outputs and the transmitter's key, opened once the audio records.
  bool OpenSoundAndKey(const MachineOptions& options, std::string& error);
  // The commands, started last.
  void StartCommands(const MachineOptions& options);
  // At the end, in this order: releases the port's key once the last tone has played;
  // silences the speaker and closes the sound outputs, the trace, the events file and the
  // broker's link;
  // waits for the commands still queued.
  void ReleaseKey();
  void Close();
  void DrainCommands();

  // A sound output plays live.
  bool live() const { return live_; }
  // The port's key waits for a live stream to play its last tone.
  bool releasePending() const { return pttReleaseAt_ != Never; }
  // Something real follows the virtual time: a live sound or a port's key.
  bool keepsToWallClock() const { return live_ || ptt_.isOpen(); }

  // What the board's lines do, as the world sees it.
  void Tick();
  void Txd(double clock, bool mark);
  void ModemControl(uint8_t oldMcr, uint8_t newMcr);
  void Divisor(uint16_t divisor);
  void Speaker(bool on, uint32_t divisor);
  void Lpt(uint8_t value);
  void Call(const HandledCall& call) { listeners.CallClosed(call); }

  // Every report of the station, in the order the listeners were added.
  EventListeners listeners;

 private:
  void FollowRtsOnThePort(bool on);
  void KeyRealTransmitter(bool keyed, uint64_t clock);
  void WatchTheKey();
  void NoteTheWatchdog();
  void TellMqtt();
  void Failed(const std::string& message) { machine_.Fail(message); }

  Machine& machine_;
  Pacing& pacing_;
  EventFile eventFile_;
  std::optional<JsonEventStream> eventStream_;
  std::unique_ptr<MqttLink> mqtt_;
  std::optional<JsonEventStream> mqttStream_;
  bool mqttRequired_ = false;
  std::function<std::string(uint64_t)> isoTime_;
  PcSpeaker speaker_;
  std::unique_ptr<LevelRecorder> txRecorder_;
  SerialPtt ptt_;
  std::unique_ptr<PttWatchdog> pttWatchdog_;
  bool watchdogTold_ = false;
  // Only while the port's key follows a live transmitter stream.
  std::optional<Scheduler::EventId> pttReleaseEvent_;
  uint64_t pttReleaseAt_ = Never;  // a release that waits until the stream has played
  std::unique_ptr<LptCommands> lptCommands_;
  std::unique_ptr<CallCommands> callCommands_;
  std::unique_ptr<SirenCommands> sirenCommands_;
  bool live_ = false;
};

}  // namespace pc
