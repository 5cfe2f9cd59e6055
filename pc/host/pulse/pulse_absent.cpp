// A build without PulseAudio's library: the live sound options name what is missing.
#include "pc/host/pulse/pulse_sink.h"
#include "pc/host/pulse/pulse_source.h"

namespace pc {
namespace {
std::string Missing(const std::string& address) {
  return address + ": this veska was built without PulseAudio (install libpulse-dev and build again)";
}
}  // namespace

std::unique_ptr<SampleSink> OpenPulseSink(const std::string& address, uint32_t, const char*, std::string& error) {
  error = Missing(address);
  return nullptr;
}

std::unique_ptr<AudioSource> OpenPulseSource(const std::string& address, uint32_t, std::string& error, AudioChannel) {
  error = Missing(address);
  return nullptr;
}

}  // namespace pc
