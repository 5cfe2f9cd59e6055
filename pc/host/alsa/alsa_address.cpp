/*
 * Recognises ALSA addresses among the sound options' words and cuts the device name out of them.
 */
#include "pc/host/alsa/alsa_address.h"

namespace pc {
namespace {
constexpr const char AlsaWord[] = "alsa";
constexpr size_t AlsaWordLength = sizeof AlsaWord - 1;
constexpr char DeviceSeparator = ':';
constexpr const char DefaultDevice[] = "default";
}  // namespace

bool IsAlsaAddress(const std::string& word) {
  if (word == AlsaWord) return true;
  return word.size() > AlsaWordLength && word.compare(0, AlsaWordLength, AlsaWord) == 0 &&
         word[AlsaWordLength] == DeviceSeparator;
}

std::string AlsaDeviceOf(const std::string& address) {
  // Expects a word IsAlsaAddress accepted: "alsa" and "alsa:" give "default", "alsa:hw:1,0" gives
  // "hw:1,0".
  return address.size() > AlsaWordLength + 1 ? address.substr(AlsaWordLength + 1) : std::string(DefaultDevice);
}

}  // namespace pc
