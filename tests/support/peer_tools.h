#pragma once
// The independent tools the tests run as peers, where the build found them.
#include <string>

namespace testing_support {

// Each gives the tool's path, quoted for the shell. A tool that was not found when the
// build was configured stops the test here, with a message that says what to install.
std::string Sox();
std::string MultimonNg();
std::string EspeakNg();

// tools/make_calls.sh, which synthesises recordings with the sox found; its arguments follow.
std::string MakeCalls();

}  // namespace testing_support
