// A build without ALSA's library: the live sound options name what is missing.
#include "pc/host/alsa/alsa_sink.h"
#include "pc/host/alsa/alsa_source.h"

namespace pc {
namespace {
std::string Missing(const std::string& address) {
  return address + ": this veska was built without ALSA (install libasound2-dev and build again)";
}
}  // namespace

std::unique_ptr<SampleSink> OpenAlsaSink(const std::string& address, uint32_t, const char*, std::string& error) {
  error = Missing(address);
  return nullptr;
}

std::unique_ptr<AudioSource> OpenAlsaSource(const std::string& address, uint32_t, std::string& error, AudioChannel) {
  error = Missing(address);
  return nullptr;
}

}  // namespace pc
