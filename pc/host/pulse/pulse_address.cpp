/*
 * Tells PulseAudio addresses from file names by their prefix and extracts the device name.
 */
#include "pc/host/pulse/pulse_address.h"

namespace pc {
namespace {
constexpr const char PulseWord[] = "pulse";
constexpr size_t PulseWordLength = sizeof PulseWord - 1;
constexpr char DeviceSeparator = ':';
}  // namespace

bool IsPulseAddress(const std::string& word) {
  if (word == PulseWord) return true;
  return word.size() > PulseWordLength && word.compare(0, PulseWordLength, PulseWord) == 0 &&
         word[PulseWordLength] == DeviceSeparator;
}

std::string PulseDeviceOf(const std::string& address) {
  // "pulse:mic" is longer than 6 characters, so the name starts at index 6; "pulse" and "pulse:"
  // give an empty one.
  return address.size() > PulseWordLength + 1 ? address.substr(PulseWordLength + 1) : std::string();
}

}  // namespace pc
