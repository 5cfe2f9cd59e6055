// The transmitter's key on a real serial port, through the modem-control requests the
// port is given: which line, which sense, released at the open and at every end, and a
// port that refuses reported once.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <string>
#include <vector>

#include "pc/host/serial_ptt.h"

namespace {

using pc::PttBinding;
using pc::SerialPtt;

// One recorded modem-control call; the defaulted comparison lets whole request sequences be
// compared as vectors.
struct Request {
  unsigned long request;
  int bits;
  bool operator==(const Request&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and prints request names instead of raw bytes
// when a comparison fails.
void PrintTo(const Request& r, std::ostream* os) {
  *os << (r.request == TIOCMGET ? "GET" : r.request == TIOCMBIS ? "BIS" : r.request == TIOCMBIC ? "BIC" : "?");
  if (r.request != TIOCMGET) *os << (r.bits == TIOCM_RTS ? " RTS" : r.bits == TIOCM_DTR ? " DTR" : " other");
}

// The recorders are free functions with no access to a fixture, so their records and failure
// switches live at namespace scope; SetUp resets them so that nothing carries over between tests.
std::vector<Request> requests;
std::vector<int> descriptors;
unsigned long refused = 0;  // the request that fails from now on, 0 for none
std::vector<bool> hangUpSettings;  // every HUPCL setting asked for
bool hangUpRefused = false;

// The setting is recorded before the outcome is decided, so a refused attempt shows up in the list
// too.
bool RecordHangUp(int, bool hangUp) {
  hangUpSettings.push_back(hangUp);
  if (hangUpRefused) errno = ENOTTY;
  return !hangUpRefused;
}

int RecordModemLines(int fd, unsigned long request, int* bits) {
  // For TIOCMGET the argument is output only, so it is recorded as 0 and not read. Recording comes
  // before the failure check, which keeps refused requests visible to the tests.
  requests.push_back({request, request == TIOCMGET ? 0 : *bits});
  descriptors.push_back(fd);
  // Both lines are reported as raised, the state a port is in after an open, so the code under
  // test has something to release.
  if (request == TIOCMGET) *bits = TIOCM_RTS | TIOCM_DTR;
  if (request == refused) {
    errno = EIO;
    return -1;
  }
  return 0;
}

constexpr Request Get{TIOCMGET, 0};
constexpr Request SetRts{TIOCMBIS, TIOCM_RTS}, ClearRts{TIOCMBIC, TIOCM_RTS};
constexpr Request SetDtr{TIOCMBIS, TIOCM_DTR}, ClearDtr{TIOCMBIC, TIOCM_DTR};

// Swaps the two hooks through which SerialPtt reaches the port for the recorders, and puts the
// real ones back afterwards.
class SerialPttRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    requests.clear();
    descriptors.clear();
    refused = 0;
    hangUpSettings.clear();
    hangUpRefused = false;
    pc::RequestModemLines = RecordModemLines;
    pc::SetHangUpOnClose = RecordHangUp;
  }
  void TearDown() override {
    pc::RequestModemLines = saved_;
    pc::SetHangUpOnClose = savedHangUp_;
  }

  // /dev/null stands in for the port: the requests never reach it.
  static PttBinding Binding(PttBinding::Line line, bool invert) { return PttBinding{"/dev/null", line, invert}; }

 private:
  // Initialised when the fixture is constructed, which is before SetUp replaces the hooks, so
  // these hold the original functions.
  pc::ModemLinesRequest saved_ = pc::RequestModemLines;
  pc::HangUpRequest savedHangUp_ = pc::SetHangUpOnClose;
};

// The requests expected for one combination of line and sense; inversion swaps keyed and released,
// so RTS inverted is keyed by clearing RTS.
struct LineCase {
  const char* name;
  PttBinding::Line line;
  bool invert;
  Request keyed, released;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class PttLine : public SerialPttRequests, public ::testing::WithParamInterface<LineCase> {};

TEST_P(PttLine, IsReleasedAtTheOpenFollowsRtsAndIsReleasedAtTheClose) {
  const LineCase& c = GetParam();
  SerialPtt ptt;
  std::string error;
  ASSERT_TRUE(ptt.Open(Binding(c.line, c.invert), error)) << error;
  EXPECT_EQ(requests, (std::vector<Request>{Get, c.released})) << "the line that the open raised is released";
  // A hang-up at the close drops the line: that keys an inverted interface.
  EXPECT_EQ(hangUpSettings, c.invert ? std::vector<bool>{false} : std::vector<bool>{});
  requests.clear();
  // Each change must cause exactly one request, with no TIOCMGET in between. The sequence ends
  // keyed, so the close below has a line to release.
  for (bool rts : {true, false, true}) ASSERT_TRUE(ptt.FollowRts(rts, error)) << error;
  EXPECT_EQ(requests, (std::vector<Request>{c.keyed, c.released, c.keyed}));
  EXPECT_TRUE(ptt.keyed());
  requests.clear();
  ptt.Close();
  EXPECT_EQ(requests, (std::vector<Request>{c.released}));
  EXPECT_FALSE(ptt.isOpen());
  requests.clear();
  ptt.Close();
  EXPECT_TRUE(requests.empty()) << "a closed port is not touched";
}

TEST_P(PttLine, IsReleasedWhenTheObjectGoesWithoutAClose) {
  const LineCase& c = GetParam();
  {
    // The inner scope ends the object's life while it is keyed; the list is cleared just before,
    // so what remains comes from the destructor alone.
    SerialPtt ptt;
    std::string error;
    ASSERT_TRUE(ptt.Open(Binding(c.line, c.invert), error)) << error;
    ASSERT_TRUE(ptt.FollowRts(true, error));
    requests.clear();
  }
  EXPECT_EQ(requests, (std::vector<Request>{c.released}));
}

TEST_P(PttLine, IsReleasedByTheSignalHandlersCallWhileThePortIsOpen) {
  const LineCase& c = GetParam();
  SerialPtt ptt;
  std::string error;
  ASSERT_TRUE(ptt.Open(Binding(c.line, c.invert), error)) << error;
  ASSERT_TRUE(ptt.FollowRts(true, error));
  requests.clear();
  descriptors.clear();
  // The call takes no argument, so it must find the open port without the object; exactly one
  // request is expected, on a valid descriptor.
  pc::ReleasePttFromSignalHandler();
  EXPECT_EQ(requests, (std::vector<Request>{c.released}));
  ASSERT_EQ(descriptors.size(), 1u);
  EXPECT_GE(descriptors[0], 0);
  ptt.Close();
  // Drops the release that the close itself sent, so that any request seen afterwards could only
  // come from the handler's call.
  requests.clear();
  pc::ReleasePttFromSignalHandler();
  EXPECT_TRUE(requests.empty()) << "a closed port's descriptor is not used any more";
}

// The last argument turns each case's name into the test name suffix; GoogleTest needs these
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, PttLine,
                         ::testing::Values(LineCase{"Rts", PttBinding::Line::Rts, false, SetRts, ClearRts},
                                           LineCase{"Dtr", PttBinding::Line::Dtr, false, SetDtr, ClearDtr},
                                           LineCase{"RtsInverted", PttBinding::Line::Rts, true, ClearRts, SetRts},
                                           LineCase{"DtrInverted", PttBinding::Line::Dtr, true, ClearDtr, SetDtr}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialPttRequests, AnInvertedPortThatWouldDropItsLinesAtTheCloseIsRefused) {
  hangUpRefused = true;
  SerialPtt ptt;
  std::string error;
  // The refusal is already active here, yet the open succeeds because a line that is not inverted
  // never asks for the hang-up setting.
  EXPECT_TRUE(ptt.Open(Binding(PttBinding::Line::Rts, false), error)) << "only an inverted line needs it: " << error;
  ptt.Close();
  EXPECT_FALSE(ptt.Open(Binding(PttBinding::Line::Rts, true), error));
  EXPECT_NE(error.find("after the close"), std::string::npos) << error;
  EXPECT_FALSE(ptt.isOpen());
}

TEST_F(SerialPttRequests, APortWithoutModemControlLinesIsRefusedAtTheOpen) {
  refused = TIOCMGET;
  SerialPtt ptt;
  std::string error;
  EXPECT_FALSE(ptt.Open(Binding(PttBinding::Line::Rts, false), error));
  // rfind with position 0 matches only at the very start, so this checks that the message begins
  // with the option and the device.
  EXPECT_EQ(error.rfind("--ptt /dev/null: ", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_FALSE(ptt.isOpen());
  EXPECT_EQ(requests, (std::vector<Request>{Get})) << "no line is set on a port that cannot do it";
}

TEST_F(SerialPttRequests, APortThatCannotReleaseTheLineAtTheOpenIsRefused) {
  // The query still succeeds and only the clearing fails, which would leave the line raised by the
  // open and the transmitter keyed.
  refused = TIOCMBIC;
  SerialPtt ptt;
  std::string error;
  EXPECT_FALSE(ptt.Open(Binding(PttBinding::Line::Rts, false), error));
  EXPECT_EQ(error.rfind("--ptt /dev/null: ", 0), 0u) << error;
  EXPECT_FALSE(ptt.isOpen());
}

TEST_F(SerialPttRequests, AMissingDeviceIsRefusedWithItsName) {
  SerialPtt ptt;
  std::string error;
  EXPECT_FALSE(ptt.Open(PttBinding{"/nonexistent/ttyUSB0", PttBinding::Line::Rts, false}, error));
  EXPECT_EQ(error.rfind("--ptt /nonexistent/ttyUSB0: ", 0), 0u) << error;
  // The device cannot be opened, so no modem-control request may be made at all.
  EXPECT_TRUE(requests.empty());
}

TEST_F(SerialPttRequests, AKeyThatFailsIsReportedOnceAndTheLineIsStillReleased) {
  SerialPtt ptt;
  std::string error;
  ASSERT_TRUE(ptt.Open(Binding(PttBinding::Line::Rts, false), error)) << error;
  requests.clear();
  refused = TIOCMBIS;
  EXPECT_FALSE(ptt.FollowRts(true, error));
  EXPECT_EQ(error.rfind("--ptt /dev/null: ", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  // A failed request leaves the line's state in doubt, so a release follows at once.
  EXPECT_EQ(requests, (std::vector<Request>{SetRts, ClearRts})) << "released after the failed key";
  EXPECT_FALSE(ptt.keyed());
  requests.clear();
  error.clear();
  // After the failure the calls return true without sending anything: false marks a newly reported
  // error, not a port that is out of use.
  EXPECT_TRUE(ptt.FollowRts(false, error));
  EXPECT_TRUE(ptt.FollowRts(true, error));
  EXPECT_TRUE(error.empty()) << "reported once: " << error;
  EXPECT_TRUE(requests.empty()) << "a failed port is not keyed again";
  // The port stays open after the failure, so the close has one more chance to release the line.
  ptt.Close();
  EXPECT_EQ(requests, (std::vector<Request>{ClearRts})) << "the close still tries to release";
}

TEST_F(SerialPttRequests, AReleaseThatFailsIsReportedOnce) {
  SerialPtt ptt;
  std::string error;
  ASSERT_TRUE(ptt.Open(Binding(PttBinding::Line::Dtr, true), error)) << error;
  ASSERT_TRUE(ptt.FollowRts(true, error));
  // Set only after the open and the keying: the open releases the inverted line with this same
  // request and would fail, whereas keying uses TIOCMBIC.
  refused = TIOCMBIS;  // inverted: release asserts the line
  EXPECT_FALSE(ptt.FollowRts(false, error));
  EXPECT_NE(error.find("release"), std::string::npos) << error;
  error.clear();
  EXPECT_TRUE(ptt.FollowRts(false, error));
  EXPECT_TRUE(error.empty()) << error;
}

}  // namespace
