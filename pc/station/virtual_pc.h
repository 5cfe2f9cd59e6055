#pragma once
// The whole virtual PC: the board, the station's outputs and the pacing, built from the
// options, and the program's notes of its calls.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/cpu/program_cpu.h"
#include "pc/events/handled_call.h"
#include "pc/modem/call_recorder.h"
#include "pc/station/board.h"
#include "pc/station/input_reports.h"
#include "pc/station/machine_options.h"
#include "pc/station/pacing.h"
#include "pc/station/siren_reports.h"
#include "pc/station/station_outputs.h"
#include "pc/station/stop_reason.h"

namespace pc {

class VirtualPc final : private BoardHost, public DosCallNotes {
 public:
  VirtualPc(const MachineOptions& options, const std::vector<std::string>& arguments);
  ~VirtualPc();
  // Maps the chips onto the bus and opens audio, sound files and trace; false with
  // `error` set (one line) when the machine cannot be built so.
  bool Start(std::string& error);
  // Silences the speaker, renders and closes the sound files and the trace.
  void Finish();
  // The DOS I/O error of console bytes whose write-out failed after the program's last
  // console write (at the end of the run); 0 when none did.
  uint16_t consoleError() const { return consoleError_; }

  const MachineOptions options;

  // The program's notes of a call: its reactions as they start, then the call.
  void NoteReaction(const std::string& reaction) { pendingReactions_.push_back(reaction); }
  void NoteCall(HandledCall call);

  // The program's failed DOS calls and its console, for the line that tells why it stopped.
  void IoFailed(uint16_t error, std::string subject) override { lastIoFailure_ = {error, std::move(subject)}; }
  void ConsoleWritten(const uint8_t* bytes, uint16_t count) override { consoleTail_.Keep(bytes, count); }
  // Why the program stopped with `code` (not 0), in one English line without its end.
  std::string StopReason(int code) const;

 public:
  Board board;
  Pacing pacing;
  StationOutputs outputs;
  std::unique_ptr<ProgramCpu> cpu;  // with --program: the CPU that runs the .COM

 private:
  // BoardHost
  void TimerTicked() override;
  void TxdChanged(double clock, bool mark) override { outputs.Txd(clock, mark); }
  void ModemControlChanged(uint8_t oldMcr, uint8_t newMcr) override { outputs.ModemControl(oldMcr, newMcr); }
  void DivisorSet(uint16_t divisor) override { outputs.Divisor(divisor); }
  void SpeakerWritten() override { outputs.Speaker(board.SpeakerOn(), board.SpeakerDivisor()); }
  void LptWritten(uint8_t value) override { outputs.Lpt(value); }
  void PollKeys() override { pacing.PollKeys(); }
  void Idle() override { pacing.Idle(); }

  void EndOfRecording(uint64_t clock);
  // An input that carries no signal: a line on standard error and an event.
  void TellQuiet(const InputQuiet& quiet);
  // With --level: the seconds of audio that have ended.
  void ShowLevel();
  // With --record-calls: a recording of every call, once the audio is open.
  bool StartRecordings(std::string& error);
  // The siren table of --sirens, or the built-in one; false with `error` set.
  bool LoadSirens(SirenTable& table, std::string& error) const;
  // A siren answered: a line on standard error.
  void TellSiren(const HeardSiren& siren);

  Scheduler::EventId endOfRecordingEvent_ = 0;
  uint16_t endOfRecordingKey_ = 0;
  std::vector<std::string> pendingReactions_;  // noted for the call being handled
  uint16_t consoleError_ = 0;
  std::optional<LevelDisplay> levelDisplay_;  // with --level
  IoFailure lastIoFailure_;
  ConsoleTail consoleTail_;
  bool stallTold_ = false;  // the input stalled while outputs ran: told once a run
  std::unique_ptr<CallRecorder> recorder_;  // with --record-calls
  std::optional<SirenReports> sirens_;  // while the audio is listened to for sirens
};

extern VirtualPc* ThePc;

}  // namespace pc
