#pragma once
// A send with the transmitter keyed on the preloaded stand-in for a serial port, as the
// live-sound tests make it to see when the key is released.
#include <string>

#include "tests/support/pulse_daemon.h"

namespace testing_support {

// Sends `call` from port $3f8,4 with --tx-audio `txAudio`, keyed on the stand-in
// `fakePortLibrary` makes of the file `port` (its record in record.txt), as a client of
// `daemon`. Expects a normal end, the key keyed and at the end released and the port
// closed; `err` gets standard error. How many ms after RTS went off the key was released.
double PttReleaseLagMs(const PulseDaemon& daemon, const std::string& fakePortLibrary, const std::string& port,
                       const std::string& txAudio, const std::string& call, std::string& err);

}  // namespace testing_support
