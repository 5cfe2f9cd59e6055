#include "pc/station/input_reports.h"

#include <cmath>

namespace pc {
namespace {
constexpr long SecondsPerMinute = 60;

// "30 s", "10 min", "10 min 30 s".
std::string Duration(double seconds) {
  const long whole = std::lround(std::floor(seconds));
  if (whole < SecondsPerMinute) return std::to_string(whole) + " s";
  std::string text = std::to_string(whole / SecondsPerMinute) + " min";
  if (whole % SecondsPerMinute != 0) text += " " + std::to_string(whole % SecondsPerMinute) + " s";
  return text;
}
}  // namespace

std::string QuietLine(const std::string& input, const InputQuiet& quiet) {
  const bool none = quiet.kind == QuietKind::NoAudio;
  if (quiet.ended) return input + ": the audio held no signal (" + (none ? "no samples" : "only silence") + ")";
  return input + ": " + (none ? "no audio" : "only silence") + " for " + Duration(quiet.seconds);
}

}  // namespace pc
