// The configuration: the input's first five bytes give the call (each a tone's character),
// the rest is "veska.cfg". Every file, whatever its bytes, lets the call through: no stop,
// exactly one record of the call in "veska.log", the timed outputs started no longer than
// their full counts, every send one word (the call itself, or a CALL's target), and, once
// the hardware is given back, the transmitter released and the speaker silent.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/sequence_assembler.h"
#include "codec/tone_tables.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_scratch.h"
#include "hardware/port_config.h"
#include "hardware/serial_port.h"
#include "hardware/timer_tick.h"
#include "pc/station/machine_api.h"
#include "platform/pic.h"
#include "platform/platform.h"
#include "platform/speaker.h"
#include "platform/uart.h"
#include "program/configuration.h"
#include "program/program_image.h"
#include "program/run_settings.h"
#include "program/sequence_sender.h"

namespace {

constexpr uint16_t ModemBase = 0x3F8;
constexpr uint8_t ModemIrq = 4;
constexpr uint16_t AlarmStartTicks = 100, PttStartTicks = 19, LptStartTicks = 36;
// The record: "12345 - Mo,04.03.24 09:07 -> ", the comment and CR LF.
const std::string RecordHead = " - Mo,04.03.24 09:07 -> ";

std::vector<std::string> Sends;

// The program finds its files in the current directory: the scratch one while an input
// runs, so that libFuzzer's own paths keep their meaning in between.
class InScratch {
 public:
  InScratch() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(FuzzScratch); }
  ~InScratch() { std::filesystem::current_path(previous_); }
  InScratch(const InScratch&) = delete;
  InScratch& operator=(const InScratch&) = delete;

 private:
  std::filesystem::path previous_;
};

std::string ReadFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The sender is replaced by a recorder: the sends a line asks for are what this target
// looks at (the sender has tests of its own), and a real send of a line of long tones
// would keep each input busy for minutes of virtual time.
void SendToneSequence(const Text& sequence) {
  Sends.emplace_back(reinterpret_cast<const char*>(sequence.chars), sequence.length);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeFuzzScratch("veska-fuzz-config");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < CallLength) return -1;
  InScratch scratch;
  std::string call;
  for (size_t i = 0; i < CallLength; ++i) call.push_back(static_cast<char>(ToneChars[1 + data[i] % ToneRowCount]));
  const std::string config(reinterpret_cast<const char*>(data + CallLength), size - CallLength);
  {
    std::ofstream file(ConfigFileName, std::ios::binary | std::ios::trunc);
    file << config;
  }
  std::remove("veska.log");

  pc::MachineOptions options;
  options.captureConsole = true;
  options.modemBase = ModemBase;
  options.modemIrq = ModemIrq;
  options.startTime = pc::CivilTime{2024, 3, 4, 9, 7, 0};
  options.recordPortLog = false;  // nothing here looks at it
  pc::PowerOn(options, {});
  ResetProgramImage();
  const IrqLine* line = FindIrqLine(ModemIrq);
  PortConfig = PortSettings{ModemBase, line->irq, line->vector, line->masterPriorityCommand, line->slavePriorityCommand};
  RunSettings.ConfigPresent = 1;
  TextAssignCString(ReceivedSequence, call.c_str());
  InstallHardware();

  Sends.clear();
  bool stopped = false;
  try {
    HandleSequence();
  } catch (const pc::ProgramExit&) {
    stopped = true;
  }
  FUZZ_CHECK(!stopped, "a readable configuration never stops the program");
  const TickCounterSet& outputs = TickCounters;
  if (outputs.AlarmActive) FUZZ_CHECK(outputs.AlarmTicks <= AlarmStartTicks, "the alarm within its count");
  if (outputs.PttHoldActive) FUZZ_CHECK(outputs.PttTicks <= PttStartTicks, "the hold within its count");
  if (outputs.LptPulseActive) FUZZ_CHECK(outputs.LptTicks <= LptStartTicks, "the pulse within its count");

  for (const std::string& sent : Sends) {
    FUZZ_CHECK(sent.find(' ') == std::string::npos, "a send is one word");
    FUZZ_CHECK(sent == call || config.find(sent) != std::string::npos, "a send is the call or a word of the file");
  }

  const std::string log = ReadFile("veska.log");
  const std::string head = call + RecordHead;
  FUZZ_CHECK(log.compare(0, head.size(), head) == 0, "the record of the call");
  FUZZ_CHECK(log.size() >= 2 && log.compare(log.size() - 2, 2, "\r\n") == 0, "the record ends with CR LF");
  FUZZ_CHECK(log.find('\n') == log.size() - 1, "one record");

  RestoreHardware();
  FUZZ_CHECK((PortIn(IoPort{ModemBase} + UartOffset::Mcr) & Mcr::Rts) == 0, "the transmitter released");
  FUZZ_CHECK((PortIn(SpeakerGate::Port) & SpeakerGate::SpeakerOn) != SpeakerGate::SpeakerOn, "the speaker silent");
  pc::PowerOff();
  return 0;
}
