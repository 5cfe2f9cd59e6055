// Which sound option values name a live PulseAudio or ALSA device and which stay files, and
// that live sound is never taken for a file that two outputs would share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/station/machine_options.h"
#include "pc/host/alsa/alsa_address.h"
#include "pc/host/pulse/pulse_address.h"

namespace {

// Tables of option words are checked against the functions that tell a live device from a file
// name and that pick out the device. The bare word, or the word with a colon and a device, is
// live; a different case, a path or a longer word is a file. The last test runs whole command
// lines through the option parser, which refuses two options that name the same file but lets live
// devices be shared.
TEST(LiveSoundNames, OnlyPulseAndPulseColonNameALiveDevice) {
  struct Case {
    const char* word;
    bool live;
    const char* device;
  };
  for (const Case& c : {Case{"pulse", true, ""}, Case{"pulse:vsink", true, "vsink"},
                        Case{"pulse:vsink.monitor", true, "vsink.monitor"}, Case{"pulse:", true, ""},
                        Case{"pulse.wav", false, ""}, Case{"pulses", false, ""}, Case{"./pulse", false, ""},
                        Case{"Pulse", false, ""}, Case{"pulse/x.wav", false, ""}, Case{"", false, ""}}) {
    EXPECT_EQ(pc::IsPulseAddress(c.word), c.live) << c.word;
    if (c.live) {
      EXPECT_EQ(pc::PulseDeviceOf(c.word), c.device) << c.word;
    }
  }
}

TEST(LiveSoundNames, OnlyAlsaAndAlsaColonNameALiveDevice) {
  struct Case {
    const char* word;
    bool live;
    const char* device;
  };
  // Only the first colon separates, so hw:1,0 keeps its own; with no device named, the answer is
  // "default".
  for (const Case& c : {Case{"alsa", true, "default"}, Case{"alsa:hw:1,0", true, "hw:1,0"},
                        Case{"alsa:plughw:CARD=USB", true, "plughw:CARD=USB"}, Case{"alsa:", true, "default"},
                        Case{"alsa.wav", false, ""}, Case{"alsas", false, ""}, Case{"./alsa", false, ""},
                        Case{"ALSA", false, ""}, Case{"alsa/x.wav", false, ""}, Case{"pulse", false, ""}}) {
    EXPECT_EQ(pc::IsAlsaAddress(c.word), c.live) << c.word;
    EXPECT_FALSE(c.live && pc::IsPulseAddress(c.word)) << c.word;
    if (c.live) {
      EXPECT_EQ(pc::AlsaDeviceOf(c.word), c.device) << c.word;
    }
  }
}

bool Parses(std::vector<std::string> args, std::string& error) {
  // The name goes in first, since inserting later could move the strings and leave the pointers in
  // argv dangling. args is taken by value because argv needs writable characters that live through
  // the call.
  args.insert(args.begin(), "veska");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  pc::CommandLineSplit split;
  return pc::ParseMachineOptions(static_cast<int>(argv.size()), argv.data(), split, error);
}

TEST(LiveSoundNames, LiveSoundIsNoFileButATraceOrPrinterCalledPulseIs) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
  };
  // A live word and an equal trace name do not collide, since one is a device and the other a
  // file. Two equal file names are refused even where one is the input, as in the last case.
  const Case cases[] = {
      {{"--tx-audio", "pulse", "--speaker-audio", "pulse"}, true},
      {{"--audio", "pulse:a.monitor", "--tx-audio", "pulse:a", "--speaker-audio", "pulse:a"}, true},
      {{"--audio", "pulse", "--trace", "pulse"}, true},
      {{"--trace", "pulse", "--printer", "pulse"}, false},
      {{"--speaker-audio", "pulse.wav", "--trace", "pulse.wav"}, false},
      {{"--tx-audio", "alsa", "--speaker-audio", "alsa"}, true},
      {{"--audio", "alsa:hw:1,0", "--tx-audio", "alsa:hw:1,0", "--speaker-audio", "alsa:hw:1,0"}, true},
      {{"--audio", "alsa", "--trace", "alsa"}, true},
      {{"--trace", "alsa", "--printer", "alsa"}, false},
      {{"--speaker-audio", "alsa.wav", "--trace", "alsa.wav"}, false},
      {{"--audio", "alsa.wav", "--tx-audio", "alsa.wav"}, false},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(Parses(c.args, error), c.ok) << c.args[0] << " " << c.args[1] << ": " << error;
  }
}

}  // namespace
