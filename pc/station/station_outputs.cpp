#include "pc/station/station_outputs.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>

#include "pc/chips/uart8250.h"
#include "pc/host/breaks.h"
#include "pc/station/sound_output.h"

namespace pc {
namespace {
constexpr float TxdMarkLevel = -0.5f;  // RS-232 mark is the negative voltage
constexpr float TxdSpaceLevel = 0.5f;
constexpr const char TxdStreamName[] = "transmitter audio";
constexpr const char SpeakerStreamName[] = "PC speaker";

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "veska";
  return name;
}
}  // namespace

StationOutputs::StationOutputs(Machine& machine, Pacing& pacing, std::function<std::string(uint64_t)> isoTime)
    : machine_(machine), pacing_(pacing), isoTime_(std::move(isoTime)) {
  machine_.trace.onFailure = [this](const std::string& message) { Failed(message); };
  machine_.trace.breaks = &PendingBreaks;
  speaker_.onFailure = [this](const std::string& message) { Failed(message); };
  eventFile_.onFailure = [this](const std::string& message) { Failed(message); };
  eventFile_.breaks = &PendingBreaks;
}

bool StationOutputs::OpenRecords(const MachineOptions& options, std::string& error) {
  if (!options.tracePath.empty() && !machine_.trace.Open(options.tracePath, error)) return false;
  if (!options.eventsPath.empty()) {
    if (!eventFile_.Open(options.eventsPath, error)) return false;
    eventStream_.emplace(eventFile_, isoTime_, options.eventsVerbose);
    listeners.Add(*eventStream_);
  }
  if (!options.mqttUrl.empty()) {
    MqttSettings settings{options.mqttUrl, options.stationName.empty() ? HostName() : options.stationName,
                          options.mqttAuthPath, options.mqttCaPath, ""};
    mqtt_ = std::make_unique<MqttLink>();
    if (!mqtt_->Open(settings, error)) return false;
    mqttRequired_ = options.mqttRequired;
    mqttStream_.emplace(*mqtt_, isoTime_, options.eventsVerbose);
    listeners.Add(*mqttStream_);
  }
  return true;
}

bool StationOutputs::OpenSoundAndKey(const MachineOptions& options, std::string& error) {
  if (!options.txAudioPath.empty()) {
    std::unique_ptr<SampleSink> sink = OpenSoundOutput(options.txAudioPath, DefaultSoundRate, TxdStreamName, error);
    if (!sink) return false;
    txRecorder_ = std::make_unique<LevelRecorder>(std::move(sink), DefaultSoundRate);
    txRecorder_->onFailure = [this](const std::string& message) { Failed(message); };
    txRecorder_->SetLevel(0, TxdMarkLevel);
  }
  if (!options.speakerAudioPath.empty()) {
    std::unique_ptr<SampleSink> sink =
        OpenSoundOutput(options.speakerAudioPath, DefaultSoundRate, SpeakerStreamName, error);
    if (!sink) return false;
    speaker_.Record(std::move(sink));
  }
  if (!options.ptt.device.empty()) {
    if (!ptt_.Open(options.ptt, error)) return false;
    pttWatchdog_ = std::make_unique<PttWatchdog>(ReleasePttFromSignalHandler, options.ptt.device);
  }
  const bool txLive = txRecorder_ && txRecorder_->live();
  live_ = speaker_.live() || txLive;
  if (ptt_.isOpen() && txLive) {
    pttReleaseEvent_ = machine_.scheduler.Add([this](uint64_t clock) {
      pttReleaseAt_ = Never;
      KeyRealTransmitter(false, clock);
    });
  }
  return true;
}

void StationOutputs::StartCommands(const MachineOptions& options) {
  if (!options.lptCommand.empty()) {
    lptCommands_ = std::make_unique<LptCommands>(options.lptCommand);
    listeners.Add(*lptCommands_);
  }
  if (!options.callCommand.empty()) {
    callCommands_ = std::make_unique<CallCommands>(options.callCommand);
    listeners.Add(*callCommands_);
  }
  if (!options.sirenCommand.empty()) {
    sirenCommands_ = std::make_unique<SirenCommands>(options.sirenCommand);
    listeners.Add(*sirenCommands_);
  }
}

void StationOutputs::ReleaseKey() {
  NoteTheWatchdog();
  if (pttReleaseAt_ != Never) {
    pacing_.KeepUp(pttReleaseAt_);
    KeyRealTransmitter(false, pttReleaseAt_);
    pttReleaseAt_ = Never;
  }
  ptt_.Close();
}

void StationOutputs::Close() {
  if (speaker_.Finish(machine_.now)) {
    machine_.trace.Line(machine_.now, "SPEAKER off");
    listeners.SpeakerChanged(machine_.now, false, 0.0);
  }
  if (txRecorder_) txRecorder_->Close(machine_.now);
  txRecorder_.reset();
  machine_.trace.Close();
  eventFile_.Close();
  if (mqtt_) {
    TellMqtt();
    std::string error;
    if (!mqtt_->Close(error)) Failed(error);
    TellMqtt();
  }
}

void StationOutputs::DrainCommands() {
  // The last change (the data lines back to 0) and the last call must still reach the
  // world, within one bound for both. A break that the program has not taken came after
  // its end: it ends the wait for the calls; the data lines' newest state still goes out.
  constexpr int BreaksTaken = 0;
  const auto endBy = std::chrono::steady_clock::now() + CommandEndWait;
  if (lptCommands_) lptCommands_->Drain(BreaksTaken, endBy);
  if (callCommands_) callCommands_->Drain(BreaksTaken, endBy);
  if (sirenCommands_) sirenCommands_->Drain(BreaksTaken, endBy);
}

// A live stream is fed the time between level changes as well, one tick at a time.
void StationOutputs::Tick() {
  if (pttWatchdog_) WatchTheKey();
  if (mqtt_) TellMqtt();
  if (!live_) return;
  if (speaker_.live()) speaker_.Play(machine_.now);
  if (txRecorder_ && txRecorder_->live()) txRecorder_->RenderTo(machine_.now);
}

void StationOutputs::Txd(double clock, bool mark) {
  if (txRecorder_) txRecorder_->SetLevel(static_cast<uint64_t>(std::llround(clock)), mark ? TxdMarkLevel : TxdSpaceLevel);
}

void StationOutputs::ModemControl(uint8_t oldMcr, uint8_t newMcr) {
  Trace& trace = machine_.trace;
  if ((oldMcr ^ newMcr) & uart::McrRts) {
    const bool on = (newMcr & uart::McrRts) != 0;
    trace.Line(machine_.now, "RTS %s", on ? "on" : "off");
    pacing_.KeepToWallClock();
    if (ptt_.isOpen()) FollowRtsOnThePort(on);
    listeners.RtsChanged(machine_.now, on);
  }
  if ((oldMcr ^ newMcr) & uart::McrDtr) trace.Line(machine_.now, "DTR %s", (newMcr & uart::McrDtr) ? "on" : "off");
}

void StationOutputs::Divisor(uint16_t divisor) { machine_.trace.Line(machine_.now, "DIVISOR %u", divisor); }

void StationOutputs::Speaker(bool on, uint32_t divisor) {
  if (!speaker_.Update(machine_.now, on, divisor)) return;
  if (speaker_.on()) machine_.trace.Line(machine_.now, "SPEAKER on %.1f Hz", speaker_.FrequencyHz());
  else machine_.trace.Line(machine_.now, "SPEAKER off");
  listeners.SpeakerChanged(machine_.now, speaker_.on(), speaker_.FrequencyHz());
}

void StationOutputs::Lpt(uint8_t value) {
  machine_.trace.Line(machine_.now, "LPT %02X", value);
  listeners.LptWritten(machine_.now, value);
}

// The transmitter's audio reaches the air as late as its stream lags behind the virtual
// time: the key is released only once the sound sent before it has been heard.
void StationOutputs::FollowRtsOnThePort(bool on) {
  if (on) {
    if (pttReleaseAt_ == Never) KeyRealTransmitter(true, machine_.now);
    if (pttReleaseEvent_) machine_.scheduler.Cancel(*pttReleaseEvent_);
    pttReleaseAt_ = Never;  // still keyed: the release it waited for is off
  } else if (pttReleaseEvent_) {
    txRecorder_->RenderTo(machine_.now);
    pttReleaseAt_ = machine_.now + txRecorder_->PlayDelayClocks();
    machine_.scheduler.Schedule(*pttReleaseEvent_, pttReleaseAt_);
  } else {
    KeyRealTransmitter(false, machine_.now);
  }
}

void StationOutputs::WatchTheKey() {
  pttWatchdog_->Progress(machine_.now);
  NoteTheWatchdog();
}

void StationOutputs::NoteTheWatchdog() {
  if (!pttWatchdog_ || !pttWatchdog_->tripped() || watchdogTold_) return;
  // The watchdog released the line and told it; the run ends here the safe way.
  watchdogTold_ = true;
  machine_.trace.Line(machine_.now, "PTT released by the watchdog");
  machine_.Fail("");
}

// What the broker's link has to tell, in the station's thread: a broker that refuses the
// credentials is left behind, or with --mqtt-required stops the station.
void StationOutputs::TellMqtt() {
  std::string line;
  if (!mqtt_->TakeNotice(line)) return;
  const bool refused = mqtt_->refused();
  if (refused && mqttRequired_) {
    Failed(line + "; --mqtt-required stops the station");
    return;
  }
  if (machine_.beforeFailureMessage) machine_.beforeFailureMessage();
  std::fprintf(stderr, "veska: %s%s\n", line.c_str(), refused ? "; the station goes on without it" : "");
}

void StationOutputs::KeyRealTransmitter(bool keyed, uint64_t clock) {
  if (pttWatchdog_) {
    if (keyed && pttWatchdog_->tripped()) return;  // never again in this run
    if (keyed) pttWatchdog_->Keyed(clock);
    else pttWatchdog_->Released();
  }
  machine_.trace.Line(clock, "PTT %s", keyed ? "on" : "off");
  std::string error;
  if (!ptt_.FollowRts(keyed, error)) Failed(error);
}

}  // namespace pc
