#pragma once
// The table of command lines and what the command line makes of each: the run settings,
// the messages shown and the exit code. The host's tests check the parse with it, and the
// DOS program runs the same command lines in DOSBox.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct Port {
  uint16_t ioBase;
  uint8_t irq, vector, master, slave;
};

struct SettingsCase {
  std::vector<std::string> arguments;
  std::optional<int> exitCode;
  std::vector<uint8_t> messages;
  uint8_t runMode;
  std::optional<Port> port;  // checked when set
  uint16_t repeatLock;
  uint8_t printerEcho;
  std::optional<std::string> sequence;  // checked when set
};

extern const std::vector<SettingsCase> SettingsCases;

// An argument's bytes for a test's message: printable ASCII as it is, others as \xHH.
std::string PrintableBytes(const std::string& bytes);

}  // namespace testing_support
