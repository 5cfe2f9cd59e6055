#include "pc/modem/siren_table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

namespace pc {
namespace {
// The guideline's tolerances; the others scale with 1240 Hz's.
constexpr struct {
  int hz;
  double toleranceHz;
} GuidelineTolerances[] = {{675, 6}, {825, 6}, {1240, 10}};
constexpr double ScaledFromHz = 1240, ScaledToleranceHz = 10;
constexpr char CommentMark = '#';
constexpr char PairMark = '+';

bool IsSirenTone(int hz) { return std::find(std::begin(SirenToneHz), std::end(SirenToneHz), hz) != std::end(SirenToneHz); }

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool ReadHz(const std::string& text, int& hz) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  hz = std::stoi(text);
  return true;
}

// Well-formed UTF-8 without control characters: the name goes into JSON and the
// environment as it stands.
bool PlainUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size() || c < 0x20 || c == 0x7F || c == 0xC0 || c == 0xC1) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// One line's pattern; false with `why` set.
bool ReadPattern(const std::string& line, SirenPattern& pattern, std::string& why) {
  const size_t blank = line.find_first_of(" \t");
  const std::string tones = line.substr(0, blank);
  pattern.name = blank == std::string::npos ? "" : Trimmed(line.substr(blank));
  const size_t plus = tones.find(PairMark);
  int low = 0, high = 0;
  if (plus == std::string::npos ? !ReadHz(tones, low) : !ReadHz(tones.substr(0, plus), low) || !ReadHz(tones.substr(plus + 1), high)) {
    why = "'" + tones + "' is not TONE+TONE or TONE in Hz";
    return false;
  }
  for (int hz : {low, high}) {
    if (hz != 0 && !IsSirenTone(hz)) {
      why = std::to_string(hz) + " Hz is no siren tone (675, 825, 1010, 1240, 1860, 2280 or 2600)";
      return false;
    }
  }
  if (low == high) {
    why = "the two tones are the same";
    return false;
  }
  if (high != 0 && low > high) std::swap(low, high);
  pattern.lowHz = low;
  pattern.highHz = high;
  if (pattern.name.empty()) {
    why = "the tones have no name";
    return false;
  }
  if (!PlainUtf8(pattern.name)) {
    why = "the name is not plain UTF-8";
    return false;
  }
  return true;
}
}  // namespace

double SirenToleranceHz(int hz) {
  for (const auto& known : GuidelineTolerances)
    if (known.hz == hz) return known.toleranceHz;
  return ScaledToleranceHz * hz / ScaledFromHz;
}

std::string SirenPattern::TonesText() const {
  return Single() ? std::to_string(lowHz) : std::to_string(lowHz) + PairMark + std::to_string(highHz);
}

SirenTable BuiltInSirenTable() {
  return {
      {675, 1240, "Feueralarm"},
      {675, 825, "Warnung der Bevölkerung"},
      {825, 1240, "Katastrophenalarm"},
      {825, 1860, "Entwarnung"},
      {1240, 1860, "ABC-Alarm"},
      {675, 1860, "Probealarm"},
      {WakeToneHz, 0, "Weckton"},
  };
}

bool ParseSirenTable(const std::string& text, SirenTable& table, std::string& error) {
  SirenTable read;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    line = Trimmed(line.substr(0, line.find(CommentMark)));
    if (line.empty()) continue;
    SirenPattern pattern;
    std::string why;
    if (!ReadPattern(line, pattern, why)) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    for (const SirenPattern& earlier : read) {
      if (earlier.lowHz == pattern.lowHz && earlier.highHz == pattern.highHz) {
        error = "line " + std::to_string(number) + ": " + pattern.TonesText() + " is named twice";
        return false;
      }
    }
    read.push_back(pattern);
  }
  table = std::move(read);
  return true;
}

}  // namespace pc
