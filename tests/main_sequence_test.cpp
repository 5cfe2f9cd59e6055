// The main sequence: which run mode touches the hardware, the start messages of receive
// mode, the single send, the emptied keyboard and the exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program/keyboard.h"
#include "program/main_sequence.h"
#include "program/message_catalogue.h"
#include "program/run_settings.h"
#include "platform/platform.h"
#include "hardware/serial_port.h"
#include "pc/station/machine_api.h"
#include "tests/support/host_files.h"
#include "tests/support/timer_clock.h"

using testing_support::ClocksPerTick;
using testing_support::ScratchDirectory;
using testing_support::WriteHostFile;

namespace {

// Each run in these tests shows this first. The expected consoles are put together from it and the
// texts below, with the CR LF of DOS and \a for the bell.
const std::string Banner = "\r\nVeska-Selektivruf-De- und Encoder mit HamComm-Modem\r\nVer. 960307\r\n\r\n";
const std::string ConfigMissingText = "\r\n\aConf-File fehlt !\r\n";
// The literal is split because a hexadecimal escape takes in as many hex digits as follow: in
// "\x81cken" the c would become part of the number. 81h is the u umlaut of the DOS character set.
const std::string PressKeyText = "\r\nzum Beenden Taste dr\x81"
                                 "cken\r\n";
const std::string FiveCharactersText = "\r\n\a5 ZEICHEN !!\r\n";

constexpr uint16_t Com1Base = 0x3F8;
constexpr uint16_t Com1Mcr = Com1Base + UartOffset::Mcr;
// IRQ 4 of the first interrupt controller arrives at vector 08h + 4 = 0Ch.
constexpr uint8_t Com1Vector = 0x0C;
// Scan code in the high byte, character in the low one: 1Eh and 61h are the A key with 'a', and
// 30h and 62h are B with 'b'.
constexpr uint16_t KeyA = 0x1E61;
constexpr uint16_t KeyB = 0x3062;

struct Outcome {
  int exitCode;
  std::string console;
  // The values written to the modem control register in their order, which shows when the
  // transmitter was keyed and released.
  std::vector<uint8_t> mcrWrites;
  size_t portAccesses;
  bool vectorsAsAtPowerOn;
  bool keyLeft;
  uint64_t clocksRunning;  // virtual time from the start of the program to its end
};

// Runs the program on a fresh machine whose modem sits at COM1, with `keys` typed ahead
// or, with keyAfterTicks, pressed that many ticks after the start.
Outcome RunOnCom1(const std::vector<std::string>& arguments, const std::vector<uint16_t>& keys = {},
                  uint64_t keyAfterTicks = 0) {
  // The console is captured so that its bytes can be read back after the run.
  pc::MachineOptions options;
  options.captureConsole = true;
  pc::PowerOn(options, arguments);
  // Read after power-on and before the program starts, so that a vector the program takes and does
  // not give back shows as a difference. 08h is the timer's vector.
  const FarAddress tickBefore = GetInterruptVector(0x08);
  const FarAddress serialBefore = GetInterruptVector(Com1Vector);
  for (uint16_t key : keys) {
    if (keyAfterTicks == 0)
      pc::PressKey(key);
    else
      pc::PressKeyAt(pc::Now() + keyAfterTicks * ClocksPerTick, key);
  }
  // Accesses made while the machine was set up are dropped, so that portAccesses counts the
  // program's own.
  pc::ClearPortLog();
  Outcome out;
  const uint64_t start = pc::Now();
  out.exitCode = pc::RunProgram(ProgramMain);
  out.clocksRunning = pc::Now() - start;
  out.console = pc::ConsoleBytes();
  out.portAccesses = pc::PortLog().size();
  for (const pc::PortAccess& a : pc::PortLog())
    if (a.isWrite && a.port == Com1Mcr) out.mcrWrites.push_back(a.value);
  out.vectorsAsAtPowerOn = GetInterruptVector(0x08) == tickBefore && GetInterruptVector(Com1Vector) == serialBefore;
  // The keyboard, like the vectors and the port log, has to be read while the machine is still on.
  out.keyLeft = KeyWaiting();
  pc::PowerOff();
  return out;
}

bool Exists(const char* name) { return std::filesystem::exists(name); }

TEST(MainSequence, NoPortModeTouchesNoHardwareAndEmptiesTheKeyboard) {
  ScratchDirectory scratch("veska_main_noport");
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"/?"}, {"/h"}, {"/P30"}, {"/D", "/X"}}) {
    // Two keys are typed ahead, so a program that read just one of them would still leave the
    // other and fail.
    Outcome run = RunOnCom1(arguments, {KeyA, KeyB});
    EXPECT_EQ(run.exitCode, 0) << arguments[0];
    EXPECT_EQ(run.portAccesses, 0u) << arguments[0];
    EXPECT_TRUE(run.vectorsAsAtPowerOn) << arguments[0];
    EXPECT_FALSE(run.keyLeft) << arguments[0];
  }
  EXPECT_FALSE(Exists("veska.log"));
  EXPECT_FALSE(Exists("veska.cfg"));
}

TEST(MainSequence, ACommandLineErrorEndsBeforeHardwareFilesAndTheKeyboard) {
  ScratchDirectory scratch("veska_main_error");
  // No word at all, a port without its IRQ, an IRQ that is not accepted, and a bad base behind a
  // switch.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{}, {"$3f8"}, {"$3f8,6", "12345"}, {"/D", "x,4"}}) {
    Outcome run = RunOnCom1(arguments, {KeyA});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.portAccesses, 0u);
    EXPECT_TRUE(run.vectorsAsAtPowerOn);
    EXPECT_TRUE(run.keyLeft) << "the program ends inside the command line, before the keyboard is emptied";
    // Only the start is compared, so this test does not fix the text that follows the banner.
    EXPECT_EQ(run.console.rfind(Banner, 0), 0u);
  }
  EXPECT_FALSE(Exists("veska.log"));
}

TEST(MainSequence, ReceiveModeShowsItsStartMessagesByWhetherTheConfigurationIsThere) {
  struct Case {
    bool configFile;
    std::string console;
    uint8_t configPresent;
  };
  const Case cases[] = {
      {false, Banner + ConfigMissingText + PressKeyText, 0},
      {true, Banner + PressKeyText, 1},
  };
  for (const Case& c : cases) {
    ScratchDirectory scratch("veska_main_receive");
    // The file is empty: its presence alone decides whether the warning is shown.
    if (c.configFile) WriteHostFile("veska.cfg", "");
    // The keys wait before the program starts, so receiving ends without one being pressed later.
    Outcome run = RunOnCom1({"$3f8,4"}, {KeyA, KeyB});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.console, c.console);
    EXPECT_EQ(RunSettings.ConfigPresent, c.configPresent);
    // Installed (DTR up, transmitter released), then restored (every line off).
    EXPECT_EQ(run.mcrWrites, (std::vector<uint8_t>{Mcr::TransmitterReleased, Mcr::AllOff}));
    EXPECT_TRUE(run.vectorsAsAtPowerOn);
    EXPECT_FALSE(run.keyLeft) << "the key that ended receiving and the one after it are thrown away";
  }
}

TEST(MainSequence, AKeyPressedWhileReceivingEndsTheRunAndIsDiscarded) {
  ScratchDirectory scratch("veska_main_key");
  WriteHostFile("veska.cfg", "");
  // The keys come three ticks after the start, while the program is already receiving.
  Outcome run = RunOnCom1({"$3f8,4", "/P5"}, {KeyA, KeyB}, 3);
  EXPECT_EQ(run.exitCode, 0);
  // Three ticks of virtual time must have passed. A program that stopped without waiting for the
  // key would show the same console but fall short here.
  EXPECT_GE(run.clocksRunning, 3 * ClocksPerTick) << "receiving went on until the key came";
  EXPECT_EQ(run.console, Banner + PressKeyText);
  EXPECT_TRUE(run.vectorsAsAtPowerOn);
  EXPECT_FALSE(run.keyLeft);
}

TEST(MainSequence, SendModeSendsOnceWithoutStartMessagesAndRestores) {
  struct Case {
    std::string sequence;
    std::string after;  // what the sender itself shows
    bool configFile;    // without one there is no warning either; with one, no test finds it
  };
  // Seven characters bring the message about five, yet the transmitter is still keyed and released
  // once and the exit code stays 0.
  const Case cases[] = {{"04731", "", false}, {"0473112", FiveCharactersText, false}, {"04731", "", true}};
  for (const Case& c : cases) {
    ScratchDirectory scratch("veska_main_send");
    if (c.configFile) WriteHostFile("veska.cfg", "");
    // The key typed ahead does not keep the call from being sent; it is thrown away at the end.
    Outcome run = RunOnCom1({"$3f8,4", c.sequence}, {KeyA});
    EXPECT_EQ(run.exitCode, 0) << c.sequence;
    EXPECT_EQ(run.console, Banner + c.after) << c.sequence;
    // The value must still be the one from load time, which shows that the send path did not set
    // it, even with a configuration file there.
    EXPECT_EQ(RunSettings.ConfigPresent, LoadTimeRunSettings.ConfigPresent) << "no configuration test when sending";
    // Installed, keyed once and released once, restored.
    EXPECT_EQ(run.mcrWrites, (std::vector<uint8_t>{Mcr::TransmitterReleased, Mcr::TransmitterKeyed,
                                                   Mcr::TransmitterReleased, Mcr::AllOff}))
        << c.sequence;
    EXPECT_TRUE(run.vectorsAsAtPowerOn) << c.sequence;
    EXPECT_FALSE(run.keyLeft) << c.sequence;
    EXPECT_FALSE(Exists("veska.log")) << c.sequence;
  }
}

}  // namespace
