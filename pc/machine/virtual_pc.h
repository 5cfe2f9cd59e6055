#pragma once
// The whole virtual PC, wired as an AT: the machine's core, the chips on its bus and
// interrupt lines, the BIOS, DOS, the HamComm modem, and the host's files and terminal.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/bios/bios.h"
#include "pc/chips/parallel_port.h"
#include "pc/chips/pic8259.h"
#include "pc/chips/pit8253.h"
#include "pc/chips/speaker_gate.h"
#include "pc/chips/uart8250.h"
#include "pc/dos/dos_services.h"
#include "pc/host/call_commands.h"
#include "pc/host/event_log.h"
#include "pc/host/handled_call.h"
#include "pc/host/host_link.h"
#include "pc/host/level_recorder.h"
#include "pc/host/lpt_commands.h"
#include "pc/host/pc_speaker.h"
#include "pc/host/serial_ptt.h"
#include "pc/machine/output_changes.h"
#include "pc/machine/machine_core.h"
#include "pc/modem/modem.h"

namespace pc {

class VirtualPc : private UartHost, private KeyboardHost {
 public:
  VirtualPc(const MachineOptions& options, const std::vector<std::string>& arguments);
  ~VirtualPc() override;
  // Maps the chips onto the bus and opens audio, sound files and trace; false with
  // `error` set (one line) when the machine cannot be built so.
  bool Start(std::string& error);
  // Silences the speaker, renders and closes the sound files and the trace.
  void Finish();
  // A write or the close of the trace or a sound file failed (told on standard error).
  bool outputFailed() const { return outputFailed_; }
  // The DOS I/O error of console bytes whose write-out failed after the program's last
  // console write (at the end of the run); 0 when none did.
  uint16_t consoleError() const { return consoleError_; }

  const MachineOptions options;

  // The program's notes of a call: its reactions as they start, then the call.
  void NoteReaction(const std::string& reaction) { pendingReactions_.push_back(reaction); }
  void NoteCall(HandledCall call);
  // Told of every call the program closed, handled or held back.
  std::vector<std::function<void(const HandledCall&)>> callListeners;

 private:
  // The chips come first: the machine, the BIOS and the modem are built on them.
  InterruptControllers pics_;
  Pit8253 pit_;
  Uart8250 uart_{*this};
  SpeakerGate speakerGate_;
  ParallelPort lpt_;

 public:
  Machine machine;
  Bios bios;
  DosServices dos;
  Modem modem;

 private:
  // UartHost
  void UartIrqLine(bool high) override;
  void UartTxd(double clock, bool mark) override;
  void UartModemControl(uint8_t oldMcr, uint8_t newMcr) override;
  void UartDivisor(uint16_t divisor) override;
  void UartScheduleCharacterEnd(uint64_t clock) override;
  // KeyboardHost
  void PollKeys() override;
  void Idle() override;

  void ScheduleTick();
  void KeepToWallClock();
  void FollowRtsOnThePort(bool on);
  void KeyRealTransmitter(bool keyed, uint64_t clock);
  void SpeakerChanged();
  void PlayLiveOutputs();
  bool MapChips(std::string& error);
  bool AttendHost();
  bool OutputsAtRest() const;
  void EndOfRecording(uint64_t clock);
  void OutputFailed(const std::string& message);

  Scheduler::EventId tickEvent_ = 0, characterEvent_ = 0, endOfRecordingEvent_ = 0;
  uint16_t endOfRecordingKey_ = 0;
  OutputWatchers outputWatchers_;
  EventLog events_{[this](uint64_t clock) { return dos.IsoTime(clock); }};
  PcSpeaker speaker_;
  std::unique_ptr<LevelRecorder> txRecorder_;
  std::unique_ptr<LptCommands> lptCommands_;
  SerialPtt ptt_;
  // Only while the port's key follows a live transmitter stream.
  std::optional<Scheduler::EventId> pttReleaseEvent_;
  uint64_t pttReleaseAt_ = Never;  // a release that waits until the stream has played
  std::unique_ptr<CallCommands> callCommands_;
  bool liveOutputs_ = false;  // a sound output plays live
  HostLink host_;
  std::vector<std::string> pendingReactions_;  // noted for the call being handled
  uint64_t breakSince_ = Never;  // when a break came that the program has not yet looked for
  bool outputFailed_ = false;
  uint16_t consoleError_ = 0;
};

extern VirtualPc* ThePc;

}  // namespace pc
