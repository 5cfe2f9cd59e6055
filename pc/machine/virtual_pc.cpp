#include "pc/machine/virtual_pc.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

#include "pc/dos/civil_time.h"
#include "pc/host/held_console.h"
#include "pc/host/sound_output.h"
#include "platform/pit.h"

namespace pc {
namespace {
constexpr uint8_t TimerIrq = 0;
constexpr float TxdMarkLevel = -0.5f;  // RS-232 mark is the negative voltage
constexpr float TxdSpaceLevel = 0.5f;
constexpr const char TxdStreamName[] = "transmitter audio";
// A break is a key; a program that has not come to its key test this long after it (a
// send, a loop that never ends) is stopped where it is.
constexpr uint64_t BreakGrace = 2 * Pit::ClockHz;
constexpr int BreakExit = 0;  // as a key ends it

CivilTime LocalNow() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}
}  // namespace

VirtualPc* ThePc = nullptr;

VirtualPc::VirtualPc(const MachineOptions& opts, const std::vector<std::string>& arguments)
    : options(opts),
      machine(pics_, opts.recordPortLog),
      bios(machine, pics_, pit_, *this),
      dos(machine, options, arguments),
      modem(machine, uart_, bios.keyboard),
      speaker_(machine.trace, outputWatchers_) {
  // Events due at the same clock fire in the order they are added here.
  tickEvent_ = machine.scheduler.Add([this](uint64_t) {
    pics_.SetIrq(TimerIrq, true);
    pics_.SetIrq(TimerIrq, false);
    if (liveOutputs_) PlayLiveOutputs();
    ScheduleTick();
    KeepToWallClock();
  });
  characterEvent_ = machine.scheduler.Add([this](uint64_t clock) { uart_.CharacterEnd(clock); });
  modem.Attach(machine.scheduler);
  bios.keyboard.Attach(machine.scheduler);
  endOfRecordingEvent_ = machine.scheduler.Add([this](uint64_t clock) { EndOfRecording(clock); });
  modem.onRecordingOver = [this](uint64_t clock, uint16_t key) {
    endOfRecordingKey_ = key;
    machine.scheduler.Schedule(endOfRecordingEvent_, clock);
  };

  pit_.onChannel0Change = [this] { ScheduleTick(); };
  pit_.onWrite = [this] { SpeakerChanged(); };
  speakerGate_.onChange = [this] { SpeakerChanged(); };
  lpt_.onData = [this](uint8_t value) {
    machine.trace.Line(machine.now, "LPT %02X", value);
    outputWatchers_.LptWritten(machine.now, value);
  };
  modem.beforeHostWait = [this] { dos.WriteOutConsole(); };
  host_.beforeHostWait = [this] { dos.WriteOutConsole(); };
  machine.onAttention = [this] { return AttendHost(); };
  machine.trace.onFailure = [this](const std::string& message) { OutputFailed(message); };
  machine.trace.breaks = &PendingBreaks;
  speaker_.onFailure = [this](const std::string& message) { OutputFailed(message); };
  events_.onFailure = [this](const std::string& message) { OutputFailed(message); };
  events_.breaks = &PendingBreaks;
  bios.PowerOn();
}

// A machine given up without its Finish still hands on what its console holds.
VirtualPc::~VirtualPc() { WriteOutHeldConsoleOnce(); }

bool VirtualPc::MapChips(std::string& error) {
  IoBus& bus = machine.bus;
  return bus.Map(pic::MasterBase, pic::Span, pics_.master, "master 8259A", error) &&
         bus.Map(pic::SlaveBase, pic::Span, pics_.slave, "slave 8259A", error) &&
         bus.Map(pit::Base, pit::Span, pit_, "8253 timer", error) &&
         bus.Map(speaker_gate::Port, speaker_gate::Span, speakerGate_, "speaker gate", error) &&
         bus.Map(lpt::Base, lpt::Span, lpt_, "parallel port", error) &&
         bus.Map(options.modemBase, uart::Span, uart_, "modem's 8250", error);
}

bool VirtualPc::Start(std::string& error) {
  if (!MapChips(error)) return false;
  dos.SetClockStart(CivilSeconds(options.startTime ? *options.startTime : LocalNow()));
  if (!options.tracePath.empty() && !machine.trace.Open(options.tracePath, error)) return false;
  if (!options.eventsPath.empty()) {
    if (!events_.Open(options.eventsPath, error)) return false;
    callListeners.push_back([this](const HandledCall& call) { events_.Call(call); });
    if (options.eventsVerbose) outputWatchers_.Add(events_);
  }
  // Live audio is recorded from here on: a live output opened after it may take a while
  // to start, and the audio that comes meanwhile waits in the recording.
  if (!modem.Start(options, error)) return false;
  if (!options.txAudioPath.empty()) {
    std::unique_ptr<SampleSink> sink = OpenSoundOutput(options.txAudioPath, DefaultSoundRate, TxdStreamName, error);
    if (!sink) return false;
    txRecorder_ = std::make_unique<LevelRecorder>(std::move(sink), DefaultSoundRate);
    txRecorder_->onFailure = [this](const std::string& message) { OutputFailed(message); };
    txRecorder_->SetLevel(0, TxdMarkLevel);
  }
  if (!options.speakerAudioPath.empty() && !speaker_.Record(options.speakerAudioPath, error)) return false;
  if (!options.ptt.device.empty() && !ptt_.Open(options.ptt, error)) return false;
  const bool txLive = txRecorder_ && txRecorder_->live();
  liveOutputs_ = speaker_.live() || txLive;
  if (ptt_.isOpen() && txLive) {
    pttReleaseEvent_ = machine.scheduler.Add([this](uint64_t clock) {
      pttReleaseAt_ = Never;
      KeyRealTransmitter(false, clock);
    });
  }
  // Without a sound file the machine keeps to the wall clock, so an idle receiver sleeps;
  // so does one that plays live, unless the audio it hears comes in real time already.
  const bool paced = (options.audioPath.empty() && !modem.HasScriptedEdges() && !options.captureConsole) ||
                     (liveOutputs_ && !modem.AudioStreamed());
  host_.Start(options.useTerminal && options.audioPath != "-", paced);
  if (!options.lptCommand.empty()) {
    lptCommands_ = std::make_unique<LptCommands>(options.lptCommand);
    outputWatchers_.Add(*lptCommands_);
  }
  if (!options.callCommand.empty()) {
    callCommands_ = std::make_unique<CallCommands>(options.callCommand);
    callListeners.push_back([this](const HandledCall& call) { callCommands_->Handled(call); });
  }
  return true;
}

void VirtualPc::Finish() {
  if (pttReleaseAt_ != Never) {
    host_.KeepUp(pttReleaseAt_);
    KeyRealTransmitter(false, pttReleaseAt_);
    pttReleaseAt_ = Never;
  }
  ptt_.Close();
  if (uint16_t error = dos.FinishConsole()) consoleError_ = error;
  speaker_.Finish(machine.now);
  if (txRecorder_) txRecorder_->Close(machine.now);
  txRecorder_.reset();
  machine.trace.Close();
  events_.Close();
  host_.Finish();
  // The last change (the data lines back to 0) and the last call must still reach the
  // world. A break that the program has not taken came after its end: it ends the wait
  // for both.
  constexpr int BreaksTaken = 0;
  if (lptCommands_) lptCommands_->Drain(BreaksTaken);
  if (callCommands_) callCommands_->Drain(BreaksTaken);
}

// Nothing timed is running: no alarm on the speaker, no hold or send on RTS, no pulse on
// the data lines.
bool VirtualPc::OutputsAtRest() const {
  return !speakerGate_.SpeakerOn() && (uart_.mcr() & uart::McrRts) == 0 && lpt_.data() == 0;
}

// The operator ends a recorded run once its outputs are over, so the sound files hold
// them whole; the timed outputs end at ticks, so that is when to look again.
void VirtualPc::EndOfRecording(uint64_t clock) {
  if (OutputsAtRest()) bios.keyboard.Push(endOfRecordingKey_);
  else machine.scheduler.Schedule(endOfRecordingEvent_, clock + Pit::ClocksPerTick);
}

bool VirtualPc::AttendHost() {
  if (host_.TakeBreaks(bios.keyboard) && breakSince_ == Never) breakSince_ = machine.now;
  if (breakSince_ == Never) return false;
  if (machine.now - breakSince_ > BreakGrace) machine.RequestStop(BreakExit);
  else MachineAttention.store(true);  // keep looking while the program has time to notice
  return true;
}

// An output that cannot be written any more ends the run the safe way: a machine error.
void VirtualPc::OutputFailed(const std::string& message) {
  dos.WriteOutConsole();
  std::fprintf(stderr, "veska: %s\n", message.c_str());
  outputFailed_ = true;
  machine.RequestStop(MachineErrorExit);
}

void VirtualPc::NoteCall(HandledCall call) {
  call.clock = machine.now;
  call.isoTime = dos.IsoTime(machine.now);
  call.reactions = std::move(pendingReactions_);
  pendingReactions_.clear();
  for (const auto& listener : callListeners) listener(call);
}

// A transmitter keyed on a real port is keyed as long as the virtual time says, and live
// sound plays as long: the machine does not run ahead of the wall clock then.
void VirtualPc::KeepToWallClock() {
  if (ptt_.isOpen() || liveOutputs_) host_.KeepUp(machine.now);
}

// A live stream is fed the time between level changes as well, one tick at a time.
void VirtualPc::PlayLiveOutputs() {
  if (speaker_.live()) speaker_.Play(machine.now);
  if (txRecorder_ && txRecorder_->live()) txRecorder_->RenderTo(machine.now);
}

void VirtualPc::ScheduleTick() {
  uint64_t next = pit_.NextTick(machine.now);
  if (next == Never) machine.scheduler.Cancel(tickEvent_);
  else machine.scheduler.Schedule(tickEvent_, next);
}

void VirtualPc::SpeakerChanged() { speaker_.Update(machine.now, speakerGate_.SpeakerOn(), pit_.SpeakerDivisor()); }

void VirtualPc::UartIrqLine(bool high) { pics_.SetIrq(options.modemIrq, high); }

void VirtualPc::UartTxd(double clock, bool mark) {
  if (txRecorder_) txRecorder_->SetLevel(static_cast<uint64_t>(std::llround(clock)), mark ? TxdMarkLevel : TxdSpaceLevel);
}

void VirtualPc::UartModemControl(uint8_t oldMcr, uint8_t newMcr) {
  Trace& trace = machine.trace;
  if ((oldMcr ^ newMcr) & uart::McrRts) {
    const bool on = (newMcr & uart::McrRts) != 0;
    trace.Line(machine.now, "RTS %s", on ? "on" : "off");
    KeepToWallClock();
    if (ptt_.isOpen()) FollowRtsOnThePort(on);
    outputWatchers_.RtsChanged(machine.now, on);
  }
  if ((oldMcr ^ newMcr) & uart::McrDtr) trace.Line(machine.now, "DTR %s", (newMcr & uart::McrDtr) ? "on" : "off");
}

// The transmitter's audio reaches the air as late as its stream lags behind the virtual
// time: the key is released only once the sound sent before it has been heard.
void VirtualPc::FollowRtsOnThePort(bool on) {
  if (on) {
    if (pttReleaseAt_ == Never) KeyRealTransmitter(true, machine.now);
    if (pttReleaseEvent_) machine.scheduler.Cancel(*pttReleaseEvent_);
    pttReleaseAt_ = Never;  // still keyed: the release it waited for is off
  } else if (pttReleaseEvent_) {
    txRecorder_->RenderTo(machine.now);
    pttReleaseAt_ = machine.now + txRecorder_->PlayDelayClocks();
    machine.scheduler.Schedule(*pttReleaseEvent_, pttReleaseAt_);
  } else {
    KeyRealTransmitter(false, machine.now);
  }
}

void VirtualPc::KeyRealTransmitter(bool keyed, uint64_t clock) {
  machine.trace.Line(clock, "PTT %s", keyed ? "on" : "off");
  std::string error;
  if (!ptt_.FollowRts(keyed, error)) OutputFailed(error);
}

void VirtualPc::UartDivisor(uint16_t divisor) { machine.trace.Line(machine.now, "DIVISOR %u", divisor); }

void VirtualPc::UartScheduleCharacterEnd(uint64_t clock) {
  machine.scheduler.Schedule(characterEvent_, clock > machine.now ? clock : machine.now);
}

void VirtualPc::PollKeys() {
  host_.PollKeys(machine.now, bios.keyboard);
  breakSince_ = Never;  // the program looks at its keys: a break there reaches it
}

void VirtualPc::Idle() {
  if (host_.paced() && !host_.WaitFor(machine.scheduler.Earliest(), machine.now, bios.keyboard)) return;
  machine.SkipToNextEvent();
}

}  // namespace pc
