#pragma once
// The virtual PC's insides: clock, devices, interrupt delivery, the DOS and BIOS services.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "pc/machine/machine.h"
#include "pc/chips/pic8259.h"
#include "pc/chips/pit8253.h"
#include "pc/machine/scheduler.h"
#include "pc/machine/trace.h"
#include "pc/chips/uart8250.h"

namespace pc {

class AudioSource;
class Converter;
class ToneFilter;
class LevelRecorder;

namespace bios {
constexpr uint16_t Segment = 0xF000;
constexpr uint16_t TimerTickOffset = 0xFEA5;
constexpr uint16_t DummyOffset = 0xFF53;            // a bare IRET
constexpr uint16_t HardwareDefaultBase = 0xE000;    // + vector: EOI and IRET
constexpr uint16_t ProgramSegment = 0x1000;         // where the .COM's handlers live
constexpr uint16_t ProgramHandlerBase = 0x0100;
constexpr uint16_t ProgramHandlerStride = 0x10;
constexpr uint8_t PowerOnMasterMask = 0xB8;  // timer, keyboard, cascade and floppy enabled
constexpr uint8_t PowerOnSlaveMask = 0xFF;
constexpr uint8_t TimerTickVector = 0x08;
constexpr uint8_t FirstSlaveVector = 0x70;
}  // namespace bios

struct HostFile {
  int fd = -1;
  bool isPrinter = false;
  uint16_t deviceInfo = 0;
};

class Machine : public UartHost {
 public:
  Machine(const MachineOptions& options, const std::vector<std::string>& arguments);
  ~Machine() override;
  bool Start(std::string& error);  // opens audio, sound files and trace
  void Finish();                   // renders and closes the sound files and the trace

  // time and interrupts
  // Time passes in every port access and platform call; most of them find no event due.
  void Elapse(uint64_t clocks) {
    if (scheduler_.Earliest() > now + clocks) {
      now += clocks;
      return;
    }
    ElapseThroughEvents(clocks);
  }
  void DeliverInterrupts();
  void SetInterruptFlag(bool on);
  bool interruptFlag() const { return interruptFlag_; }

  // ports
  uint8_t In(uint16_t port);
  void LogPortAccess(uint16_t port, uint8_t value, bool isOut);
  void Out(uint16_t port, uint8_t value);

  // vectors
  FarAddress EntryOf(InterruptHandler handler);
  FarAddress Vector(uint8_t n) const { return vectors_[n]; }
  void SetVector(uint8_t n, FarAddress entry);
  void CallFar(FarAddress entry);

  // keyboard
  bool KeyWaiting();
  uint16_t ReadKey();
  void PushKey(uint16_t key) { keys_.push_back(key); }
  void PushKeyAt(uint64_t clock, uint16_t key);

  // DOS
  uint16_t TakeIoStatus() {
    uint16_t s = ioStatus_;
    ioStatus_ = 0;
    return s;
  }
  void Fail(uint16_t error) {
    if (ioStatus_ == 0) ioStatus_ = error;
  }
  void ConsoleOut(const uint8_t* bytes, uint16_t count);
  FileHandle Open(const char* name, FileAccess access, bool create);
  uint16_t Read(FileHandle h, uint8_t* buffer, uint16_t count);
  uint16_t Write(FileHandle h, const uint8_t* bytes, uint16_t count);
  int32_t Seek(FileHandle h, int32_t offset, SeekOrigin origin);
  void Close(FileHandle h);
  uint16_t DeviceInfoOf(FileHandle h);
  void SetDeviceInfoOf(FileHandle h, uint16_t info);
  DosDate Date();
  DosTime Time();
  const std::vector<std::string>& arguments() const { return arguments_; }

  // modem
  void ScriptEdges(const std::vector<uint64_t>& clocks);

  // UartHost
  void UartIrqLine(bool high) override;
  void UartTxd(double clock, bool mark) override;
  void UartModemControl(uint8_t oldMcr, uint8_t newMcr) override;
  void UartDivisor(uint16_t divisor) override;
  void UartScheduleCharacterEnd(uint64_t clock) override;

  uint64_t now = 0;
  uint64_t biosTicks = 0;
  std::string console;
  std::vector<PortAccess> portLog;
  const MachineOptions options;
  Uart8250 uart{*this};
  InterruptControllers pic;
  Pit8253 pit;
  uint8_t port61 = 0;
  uint8_t lptData = 0;

 private:
  void ElapseThroughEvents(uint64_t clocks);
  void Fire(EventSource source, uint64_t clock);
  void RunInterrupt(uint8_t vector);
  void BiosHandler(uint16_t offset);
  void ScheduleTick();
  void SpeakerChanged();
  void FastForward();
  void PollHost();
  void ModemRefill();
  void ModemEdge();
  void ScheduleNextModemEdge();
  bool ModemStart(std::string& error);
  std::string CivilNow() const;

  Scheduler scheduler_;
  bool interruptFlag_ = true;
  uint64_t interruptsSinceKeyTest_ = 0;
  FarAddress vectors_[256];
  std::vector<InterruptHandler> programHandlers_;
  std::deque<uint16_t> keys_;
  std::multimap<uint64_t, uint16_t> timedKeys_;
  uint16_t ioStatus_ = 0;
  HostFile* OpenHandle(FileHandle h);
  std::vector<HostFile> files_;
  std::vector<std::string> arguments_;
  int64_t startSeconds_ = 0;  // the virtual clock's start, seconds since 1970 as civil time
  Trace trace_;

  // speaker: the square wave of channel 2 while both gate bits are set
  bool speakerOn_ = false;
  uint64_t speakerSince_ = 0;
  uint32_t speakerDivisor_ = 0;

  // modem receive side
  std::unique_ptr<AudioSource> audio_;
  std::unique_ptr<Converter> converter_;
  std::unique_ptr<ToneFilter> toneFilter_;
  std::vector<float> audioBuffer_;
  uint64_t audioSamples_ = 0;
  bool audioEnded_ = false;
  uint64_t audioOriginClock_ = 0;
  std::deque<uint64_t> scriptedEdges_;
  bool dsrLevel_ = false;
  uint64_t pendingEdge_ = Never;

  std::unique_ptr<LevelRecorder> txRecorder_;
  std::unique_ptr<LevelRecorder> speakerRecorder_;
  bool pacedByWallClock_ = false;
  uint64_t lastHostPoll_ = 0;
  int terminalFd_ = -1;
};

extern Machine* TheMachine;
extern std::string ModemError;  // a sound file that failed while it was read

int64_t CivilSeconds(const CivilTime& time);
extern std::atomic<int> PendingBreaks;

}  // namespace pc
