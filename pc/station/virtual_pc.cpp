/*
 * Wires the board's modem, the pacing and the outputs together through callbacks, and turns what
 * they find into lines on standard error and listener events. The constructor sets the hooks and
 * powers the board on, Start opens what the options ask for, and Finish closes it. In between,
 * timer ticks drive the outputs, the level display and the wall clock, while noted reactions
 * gather until NoteCall hands them on with their call. Held console text is written out before
 * each message on standard error, so the two keep their order.
 */
#include "pc/station/virtual_pc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <utility>

#include "pc/host/civil_time.h"
#include "pc/host/held_console.h"
#include "pc/station/audio_input.h"
#include "pc/station/input_reports.h"
#include "platform/pit.h"

namespace pc {
namespace {
CivilTime LocalNow() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes year 2024,
  // month 1.
  return CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}
}  // namespace

// Null until assigned from outside the class: neither the constructor nor Start sets it.
VirtualPc* ThePc = nullptr;

VirtualPc::VirtualPc(const MachineOptions& opts, const std::vector<std::string>& arguments)
    : options(opts),
      board(*this, opts.modemIrq, DosOptions{opts.printerPath, opts.captureConsole, opts.consoleText}, opts.recordPortLog, arguments),
      pacing(board.machine, board.bios.keyboard),
      outputs(board.machine, pacing, [this](uint64_t clock) { return board.dos.IsoTime(clock); }) {
  Machine& machine = board.machine;
  endOfRecordingEvent_ = machine.scheduler.Add([this](uint64_t clock) { EndOfRecording(clock); });
  // Only stores the key and schedules the event; EndOfRecording pushes the key once the outputs
  // are at rest.
  board.modem.onRecordingOver = [this](uint64_t clock, uint16_t key) {
    endOfRecordingKey_ = key;
    board.machine.scheduler.Schedule(endOfRecordingEvent_, clock);
  };
  board.modem.beforeHostWait = [this] { board.dos.WriteOutConsole(); };
  pacing.beforeHostWait() = [this] { board.dos.WriteOutConsole(); };
  machine.beforeFailureMessage = [this] { board.dos.WriteOutConsole(); };
  machine.onAttention = [this] { return pacing.AttendHost(); };
  // Time must go on while an output still runs or a key release is pending, or a stalled input
  // would leave them hanging.
  board.modem.keepTimeWhileStalled = [this] { return !board.OutputsAtRest() || outputs.releasePending(); };
  board.modem.onStall = [this] {
    if (stallTold_) return;
    stallTold_ = true;
    board.dos.WriteOutConsole();
    std::fprintf(stderr, "veska: %s: no audio comes; the time goes on with the wall clock while the outputs run\n",
                 options.audioPath.c_str());
  };
  board.modem.onQuiet = [this](const InputQuiet& quiet) { TellQuiet(quiet); };
  board.modem.onSignalBack = [this](double quietSeconds) {
    outputs.listeners.InputChanged(board.machine.now, InputState::Signal, quietSeconds, false);
  };
  board.modem.onSiren = [this](const SirenFinding& finding) {
    // sirens_ is filled in Start, after this hook is set, and stays empty without audio or with an
    // empty table, so it is tested at each finding.
    if (sirens_) sirens_->Found(finding);
  };
  // Last, because the board reports to this object as its host, and those calls go on to outputs
  // and pacing, which are built after the board.
  board.PowerOn();
}

bool VirtualPc::LoadSirens(SirenTable& table, std::string& error) const {
  if (options.sirensPath.empty()) {
    table = BuiltInSirenTable();
    return true;
  }
  std::ifstream in(options.sirensPath, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  // An empty file passes this test: inserting no characters sets the fail bit of text, not of in,
  // so the parser gets empty text and decides.
  if (!in || in.bad()) {
    error = "--sirens " + options.sirensPath + ": " + std::strerror(errno);
    return false;
  }
  if (!ParseSirenTable(text.str(), table, error)) {
    error = "--sirens " + options.sirensPath + ": " + error;
    return false;
  }
  return true;
}

void VirtualPc::TellSiren(const HeardSiren& siren) {
  board.dos.WriteOutConsole();
  if (levelDisplay_) levelDisplay_->End();
  std::string tones;
  // Joins the tones with a plus sign: 700 and 900 give "700+900".
  for (int hz : siren.tones) tones += (tones.empty() ? "" : "+") + std::to_string(hz);
  const std::string after = siren.call ? "after the call " + *siren.call : "without a call before it";
  std::fprintf(stderr, "veska: siren %s (%s Hz) at %s, %s\n", siren.name.c_str(), tones.c_str(),
               siren.isoTime.c_str(), after.c_str());
}

void VirtualPc::ShowLevel() {
  LevelSecond second;
  // More than one second of audio may have ended since the last tick, so this runs until none is
  // left. The caller makes sure that levelDisplay_ is set.
  while (board.modem.TakeLevelSecond(board.machine.now, second)) {
    board.dos.WriteOutConsole();
    levelDisplay_->Show(second);
  }
}

void VirtualPc::TellQuiet(const InputQuiet& quiet) {
  board.dos.WriteOutConsole();
  if (levelDisplay_) levelDisplay_->End();
  std::fprintf(stderr, "veska: %s\n", QuietLine(options.audioPath, quiet).c_str());
  // Listeners know two quiet states: NoAudio keeps its own, and whatever other kind comes counts
  // as Silence.
  const InputState state = quiet.kind == QuietKind::NoAudio ? InputState::NoAudio : InputState::Silence;
  outputs.listeners.InputChanged(board.machine.now, state, quiet.seconds, quiet.ended);
}

// A machine given up without its Finish still hands on what its console holds.
VirtualPc::~VirtualPc() { WriteOutHeldConsoleOnce(); }

bool VirtualPc::Start(std::string& error) {
  if (!board.MapChips(options.modemBase, error)) return false;
  if (!options.programPath.empty()) {
    cpu = std::make_unique<ProgramCpu>(board.machine, board.pics, board.bios, board.dos, *this,
                                       options.instructionsPerClock.value_or(DefaultInstructionsPerClock));
    if (!cpu->Load(options.programPath, board.dos.CommandTailWords(), error)) return false;
  }
  SirenTable sirenTable;
  // Loaded before anything is opened for output, so a bad siren table stops the start without
  // leaving new records behind.
  if (!LoadSirens(sirenTable, error)) return false;
  board.dos.SetClockStart(CivilSeconds(options.startTime ? *options.startTime : LocalNow()));
  if (!outputs.OpenRecords(options, error)) return false;
  // Live audio is recorded from here on: a live output opened after it may take a while
  // to start, and the audio that comes meanwhile waits in the recording.
  if (!options.audioPath.empty()) {
    const AudioChannel channel{options.audioChannel, options.StreamChannels()};
    // The input takes the siren table here, before the reports below move it away.
    ModemInput input{OpenAudioInput(options.audioPath, options.rawAudioRate, error, channel), options.frontEnd,
                     options.showLevel, options.toneSet, sirenTable};
    if (!sirenTable.empty()) {
      sirens_.emplace(board.machine, std::move(sirenTable), outputs.listeners,
                      [this](uint64_t clock) { return board.dos.IsoTime(clock); },
                      [this](const HeardSiren& siren) { TellSiren(siren); });
    }
    // The order matters: a null audio means that OpenAudioInput failed, and the recordings ask the
    // modem for its sample rate, so they come after its start.
    if (!input.audio || !board.modem.Start(std::move(input), error) || !StartRecordings(error)) return false;
    if (options.showLevel) levelDisplay_.emplace();
  }
  if (!outputs.OpenSoundAndKey(options, error)) return false;
  PacingMode mode;
  // An audio path of "-" turns the terminal off even when the options ask for it.
  mode.useTerminal = options.useTerminal && options.audioPath != "-";
  // Without a sound file the machine keeps to the wall clock, so an idle receiver sleeps;
  // so does one that plays live, unless the audio it hears comes in real time already.
  mode.paced = (options.audioPath.empty() && !board.modem.HasScriptedEdges() && !options.captureConsole) ||
               (outputs.live() && !board.modem.AudioStreamed());
  // Asked only now, since the outputs must be open before they can tell whether they are live or
  // keep to the wall clock.
  mode.keepToWallClock = outputs.keepsToWallClock();
  pacing.Start(mode);
  outputs.StartCommands(options);
  return true;
}

bool VirtualPc::StartRecordings(std::string& error) {
  if (options.recordCallsPath.empty()) return true;
  recorder_ = std::make_unique<CallRecorder>(board.modem.SampleRate(), board.modem.MostReadAhead(), options.recordSeconds);
  if (!recorder_->Open(options.recordCallsPath, {options.recordKeepDays, options.recordMaxBytes}, error)) return false;
  // A full disk ends the recording, not the station.
  recorder_->onFailure = [this](const std::string& call, const std::string& path, const std::string& why) {
    board.dos.WriteOutConsole();
    std::fprintf(stderr, "veska: --record-calls: %s; the recording of %s ends, the station goes on\n", why.c_str(),
                 call.c_str());
    outputs.listeners.RecordingFailed(board.machine.now, call, path, why);
  };
  // The modem gets a bare pointer while recorder_ keeps the ownership. A failed Open has returned
  // before this, so a recorder that is not open is never tapped.
  board.modem.Tap(recorder_.get());
  return true;
}

void VirtualPc::Finish() {
  outputs.ReleaseKey();
  if (recorder_) recorder_->Finish();
  if (levelDisplay_) levelDisplay_->End();
  // Bytes still held can fail this late. The error is kept for consoleError and also noted as the
  // last I/O failure, so StopReason can name it.
  if (uint16_t error = board.dos.FinishConsole()) {
    consoleError_ = error;
    IoFailed(error, ConsoleSubject);
  }
  outputs.Close();
  pacing.Finish();
  // Commands are drained last, after the steps above have had their chance to raise events.
  outputs.DrainCommands();
}

// The operator ends a recorded run once its outputs are over, so the sound files hold
// them whole; the timed outputs end at ticks, so that is when to look again.
void VirtualPc::EndOfRecording(uint64_t clock) {
  if (board.OutputsAtRest()) board.bios.keyboard.Push(endOfRecordingKey_);
  else board.machine.scheduler.Schedule(endOfRecordingEvent_, clock + Pit::ClocksPerTick);
}

void VirtualPc::TimerTicked() {
  outputs.Tick();
  if (levelDisplay_) ShowLevel();
  // Comes after the outputs and the display, so this tick's work is done before any wait for the
  // wall clock.
  pacing.KeepToWallClock();
}

std::string VirtualPc::StopReason(int code) const {
  // The qualifier is needed: inside the class, the plain name finds this member and hides the free
  // function.
  return pc::StopReason(code, lastIoFailure_, consoleTail_, board.dos.CommandTailWords());
}

void VirtualPc::NoteCall(HandledCall call) {
  call.clock = board.machine.now;
  call.isoTime = board.dos.IsoTime(board.machine.now);
  call.reactions = std::move(pendingReactions_);
  // A moved-from vector has no promised content, so it is cleared; the next call then starts
  // without this one's reactions.
  pendingReactions_.clear();
  // Recorded first, so that the sirens and the outputs receive the call with its recording filled
  // in; CatchUp follows once the call has been told.
  if (recorder_) call.recording = recorder_->Record(call.clock, call.isoTime, call.call);
  if (sirens_) sirens_->NoteCall(call);
  outputs.Call(call);
  if (recorder_) recorder_->CatchUp();
}

}  // namespace pc
