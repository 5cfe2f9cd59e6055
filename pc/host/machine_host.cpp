// Where the virtual PC meets the host: start and finish, the keyboard from the terminal
// and from signals, pacing by the wall clock, and the sound files of TxD and the speaker.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include "pc/modem/converter.h"
#include "pc/modem/tone_filter.h"
#include "pc/modem/audio_source.h"
#include "pc/host/host_terminal.h"
#include "pc/machine/machine_state.h"
#include "pc/modem/sound_writer.h"

namespace pc {
namespace {
constexpr uint64_t ClocksPerSecond = 1193180;
constexpr uint64_t HostPollInterval = ClocksPerSecond / 100;  // the terminal is read every 10 ms
constexpr uint16_t CtrlCKey = 0x2E03;
constexpr uint32_t SoundFileRate = 48000;
constexpr float TxdMarkLevel = -0.5f;  // RS-232 mark is the negative voltage
constexpr float TxdSpaceLevel = 0.5f;
constexpr float SpeakerLevel = 0.5f;
constexpr uint8_t SpeakerGateBits = 0x03;

std::chrono::steady_clock::time_point wallOrigin;

CivilTime LocalNow() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}
}  // namespace

Machine::Machine(const MachineOptions& opts, const std::vector<std::string>& arguments)
    : options(opts), arguments_(arguments) {
  for (int v = 0; v < 256; ++v) vectors_[v] = FarAddress{bios::DummyOffset, bios::Segment};
  for (int v = 0x08; v < 0x10; ++v) vectors_[v] = FarAddress{static_cast<uint16_t>(bios::HardwareDefaultBase + v), bios::Segment};
  for (int v = 0x70; v < 0x78; ++v) vectors_[v] = FarAddress{static_cast<uint16_t>(bios::HardwareDefaultBase + v), bios::Segment};
  vectors_[bios::TimerTickVector] = FarAddress{bios::TimerTickOffset, bios::Segment};
  // The BIOS has set up the controllers and channel 0 as on every PC.
  pic.master.Write(1, bios::PowerOnMasterMask);
  pic.slave.Write(1, bios::PowerOnSlaveMask);
  pit.Write(3, 0x36, 0);
  pit.Write(0, 0, 0);
  pit.Write(0, 0, 0);
  ScheduleTick();
}

Machine::~Machine() = default;

bool Machine::Start(std::string& error) {
  startSeconds_ = CivilSeconds(options.startTime ? *options.startTime : LocalNow());
  if (!options.tracePath.empty() && !trace_.Open(options.tracePath, error)) return false;
  if (!options.txAudioPath.empty()) {
    txRecorder_ = std::make_unique<LevelRecorder>(options.txAudioPath, SoundFileRate, error);
    if (!txRecorder_->ok()) return false;
    txRecorder_->SetLevel(0, TxdMarkLevel);
  }
  if (!options.speakerAudioPath.empty()) {
    speakerRecorder_ = std::make_unique<LevelRecorder>(options.speakerAudioPath, SoundFileRate, error);
    if (!speakerRecorder_->ok()) return false;
  }
  if (!ModemStart(error)) return false;
  if (options.useTerminal && options.audioPath != "-" && EnterRawTerminal(STDIN_FILENO)) terminalFd_ = STDIN_FILENO;
  // Without a sound file the machine keeps to the wall clock, so an idle receiver sleeps.
  pacedByWallClock_ = options.audioPath.empty() && scriptedEdges_.empty() && !options.captureConsole;
  wallOrigin = std::chrono::steady_clock::now();
  return true;
}

void Machine::Finish() {
  port61 = 0;
  SpeakerChanged();
  if (txRecorder_) txRecorder_->Close(now);
  if (speakerRecorder_) speakerRecorder_->Close(now);
  txRecorder_.reset();
  speakerRecorder_.reset();
  trace_.Close();
  if (terminalFd_ >= 0) RestoreTerminal();
  terminalFd_ = -1;
}

void Machine::PollHost() {
  // A plain read first: the locked exchange on every keyboard test costs more than the test.
  if (PendingBreaks.load(std::memory_order_relaxed) != 0)
    for (int n = PendingBreaks.exchange(0); n > 0; --n) keys_.push_back(CtrlCKey);
  if (terminalFd_ < 0) return;
  if (!pacedByWallClock_ && now - lastHostPoll_ < HostPollInterval) return;
  lastHostPoll_ = now;
  unsigned char bytes[32];
  ssize_t n = ::read(terminalFd_, bytes, sizeof bytes);
  for (ssize_t i = 0; i < n; ++i) keys_.push_back(bytes[i]);
}

void Machine::FastForward() {
  uint64_t next = scheduler_.Earliest();
  if (pacedByWallClock_) {
    for (;;) {
      PollHost();
      if (!keys_.empty()) return;
      auto wallNow = std::chrono::steady_clock::now() - wallOrigin;
      uint64_t wallClocks = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(wallNow).count()) * ClocksPerSecond / 1000000;
      if (wallClocks >= next) break;
      uint64_t waitMs = (next - wallClocks) * 1000 / ClocksPerSecond + 1;
      if (waitMs > 50) waitMs = 50;
      if (terminalFd_ >= 0) {
        pollfd p{terminalFd_, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(waitMs));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
      }
    }
  }
  if (next == Never) return;
  if (next > now) now = next;
  Elapse(0);
}

void Machine::UartTxd(double clock, bool mark) {
  if (txRecorder_) txRecorder_->SetLevel(static_cast<uint64_t>(std::llround(clock)), mark ? TxdMarkLevel : TxdSpaceLevel);
}

// The speaker follows channel 2's square wave while both gate bits of port 61h are set.
void Machine::SpeakerChanged() {
  bool on = (port61 & SpeakerGateBits) == SpeakerGateBits;
  uint32_t divisor = pit.SpeakerDivisor();
  if (on == speakerOn_ && (!on || divisor == speakerDivisor_)) return;
  if (speakerOn_ && speakerRecorder_) {
    double half = speakerDivisor_ / 2.0;
    bool high = true;
    for (double t = static_cast<double>(speakerSince_); t < static_cast<double>(now); t += half, high = !high)
      speakerRecorder_->SetLevel(static_cast<uint64_t>(std::llround(t)), high ? SpeakerLevel : -SpeakerLevel);
    speakerRecorder_->SetLevel(now, 0.0f);
  }
  speakerOn_ = on;
  speakerDivisor_ = divisor;
  speakerSince_ = now;
  if (on) trace_.Line(now, "SPEAKER on %.1f Hz", 1193180.0 / divisor);
  else trace_.Line(now, "SPEAKER off");
}

}  // namespace pc
