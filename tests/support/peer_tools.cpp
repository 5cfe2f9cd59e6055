/*
 * Turns the tool paths fixed at build time into shell words, and throws when one cannot be run.
 */
#include "tests/support/peer_tools.h"

#include <unistd.h>

#include <stdexcept>

#include "tests/support/shell.h"

namespace testing_support {

namespace {

std::string Found(const std::string& path, const std::string& tool) {
  // Checked again at each call, so a tool removed since the build was configured is reported as
  // well.
  if (path.empty() || access(path.c_str(), X_OK) != 0)
    throw std::runtime_error(tool + " is needed by this test and was not found when the build was configured (" +
                             path + "); install it (Debian package " + tool + ") and configure the build again");
  return ShellQuoted(path);
}

}  // namespace

std::string Sox() { return Found(VESKA_SOX, "sox"); }

std::string MultimonNg() { return Found(VESKA_MULTIMON_NG, "multimon-ng"); }

std::string EspeakNg() { return Found(VESKA_ESPEAK_NG, "espeak-ng"); }

std::string MakeCalls() {
  // The assignment stands before bash, so the script finds the quoted sox path in its environment.
  return "SOX=" + Sox() + " bash " + ShellQuoted(std::string(VESKA_SOURCE_DIR) + "/tools/make_calls.sh");
}

}  // namespace testing_support
