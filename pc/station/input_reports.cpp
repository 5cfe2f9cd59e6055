/*
 * Words the station's reports on the audio and keeps the level line on standard error. QuietLine
 * and LevelLine only build text; LevelDisplay adds the program's name and, depending on whether
 * standard error is a terminal, rewrites one line or prints a new one each time.
 */
#include "pc/station/input_reports.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace pc {
namespace {
constexpr long SecondsPerMinute = 60;
constexpr char ClearToLineEnd[] = "\033[K";

// "30 s", "10 min", "10 min 30 s".
std::string Duration(double seconds) {
  // Rounded down, so 59.9 seconds reads "59 s" and 630.5 reads "10 min 30 s".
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

std::string LevelLine(const LevelSecond& second) {
  char text[96];
  const int at = std::snprintf(text, sizeof text, "level at %llu s: ", static_cast<unsigned long long>(second.second));
  const size_t used = at > 0 ? static_cast<size_t>(at) : 0;
  // A peak of zero has no value in decibels, so it is worded as silence.
  if (second.peak > 0) std::snprintf(text + used, sizeof text - used, "peak %.1f dBFS, ", second.PeakDbfs());
  else std::snprintf(text + used, sizeof text - used, "silence, ");
  std::string line = text;
  if (!second.tone) return line + "no tone";
  std::snprintf(text, sizeof text, "tone %.0f Hz", second.toneHz);
  return line + text;
}

LevelDisplay::LevelDisplay() : inPlace_(isatty(STDERR_FILENO) == 1) {}

void LevelDisplay::Show(const LevelSecond& second) {
  const std::string line = LevelLine(second);
  if (inPlace_) {
    // The carriage return goes back to the line's start, and the escape clears what a longer line
    // before it left.
    std::fprintf(stderr, "\rveska: %s%s", line.c_str(), ClearToLineEnd);
    std::fflush(stderr);
    shownInPlace_ = true;
  } else {
    std::fprintf(stderr, "veska: %s\n", line.c_str());
  }
}

void LevelDisplay::End() {
  // Only a line left open in place needs its newline, so a second call writes nothing.
  if (shownInPlace_) std::fputc('\n', stderr);
  shownInPlace_ = false;
}

}  // namespace pc
