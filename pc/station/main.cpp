// veska on the host: the virtual PC boots, runs the program, and hands back its exit code.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "pc/host/host_process.h"
#include "pc/host/host_terminal.h"
#include "pc/station/machine_options.h"
#include "pc/station/machine_api.h"
#include "platform/io_check.h"
#include "program/main_sequence.h"

using pc::MachineErrorExit;

int main(int argc, char** argv) {
  pc::ReserveStandardDescriptors();
  pc::CommandLineSplit split;
  std::string error;
  if (!pc::ParseMachineOptions(argc, argv, split, error)) {
    std::fprintf(stderr, "veska: %s\n", error.c_str());
    return MachineErrorExit;
  }
  if (split.showUsage) {
    std::fputs(pc::UsageText(), stdout);
    return 0;
  }
  if (split.showVersion) {
    // The git description is there when the build was configured in a checkout.
    const std::string description = VESKA_GIT_DESCRIPTION;
    std::printf("veska %s%s\n", VESKA_VERSION, description.empty() ? "" : (" (git " + description + ")").c_str());
    return 0;
  }
  if (split.showHelp) {
    std::fputs(pc::MachineHelpText(), stdout);
    return 0;
  }
  split.options.useTerminal = true;
  split.options.recordPortLog = false;
  pc::CatchHostSignals();
  try {
    pc::PowerOn(split.options, split.programArguments);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "veska: %s\n", e.what());
    return MachineErrorExit;
  }
  int code = pc::RunProgram(ProgramMain, StopProgram);
  pc::RestoreTerminal();
  if (!pc::StopLine().empty()) std::fprintf(stderr, "veska: %s\n", pc::StopLine().c_str());
  return code;
}
