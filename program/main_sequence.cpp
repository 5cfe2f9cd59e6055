/*
 * Runs the program once from start to exit, with receiving or a single transmission enclosed
 * between InstallHardware and RestoreHardware. The command line is read before that pair, since it
 * fills in the port settings and can end the program while nothing is installed yet. In NoPortMode
 * the hardware steps are skipped.
 */
#include "program/main_sequence.h"

#include "hardware/serial_port.h"
#include "platform/io_check.h"
#include "platform/platform.h"
#include "program/command_line.h"
#include "program/configuration.h"
#include "program/keyboard.h"
#include "program/log_record.h"
#include "program/message_catalogue.h"
#include "program/program_image.h"
#include "program/receive_loop.h"
#include "program/run_settings.h"
#include "program/sequence_sender.h"
#include "text/text_file.h"

namespace {

constexpr uint8_t NormalExit = 0;

constexpr uint8_t Banner[] =
    "\r\n"
    "Veska-Selektivruf-De- und Encoder mit HamComm-Modem\r\n"
    "Ver. 960307\r\n"
    "\r\n";
constexpr uint16_t BannerLength = sizeof(Banner) - 1;  // without the closing zero

TextFile ConfigProbe;

// Opens and closes "veska.cfg" without the error stop: both statuses are taken here,
// so neither is left for the next test of the I/O status.
uint8_t ConfigCanBeOpened() {
  TextOpenRead(ConfigProbe, ConfigFileName);
  uint16_t openStatus = TakeIoStatus();
  TextClose(ConfigProbe);
  uint16_t closeStatus = TakeIoStatus();
  return (openStatus == 0 && closeStatus == 0) ? 1 : 0;
}

void Receive() {
  // Settled once for the whole run: HandleSequence reads the file only if this flag is set, even
  // if the file appears later.
  RunSettings.ConfigPresent = ConfigCanBeOpened();
  if (RunSettings.ConfigPresent == 0) ShowMessage(Message::ConfigMissing);
  ShowMessage(Message::PressKeyToEnd);
  ReceiveLoop();
}

}  // namespace

void ProgramMain() {
  ResetProgramImage();
  OpenPrinterChannel();
  ConsoleWrite(Banner, BannerLength);
  CheckIoStatus();

  ParseCommandLine();
  if (RunSettings.RunMode != NoPortMode) {
    InstallHardware();
    if (RunSettings.RunMode == ReceiveMode)
      Receive();
    else
      SendToneSequence(RunSettings.SendSequence);
    RestoreHardware();
  }
  // Keystrokes left in the BIOS buffer would otherwise turn up at the DOS prompt.
  FlushKeyboard();
  ExitProgram(NormalExit);
}
