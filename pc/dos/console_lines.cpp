#include "pc/dos/console_lines.h"

#include <cstring>

#include "pc/host/cp437.h"
#include "pc/host/held_console.h"

namespace pc {
namespace {
constexpr char CarriageReturn = 0x0D;
constexpr char LineFeed = 0x0A;
// The spinner's pictures: each turn writes one of them and a CR at the start of a line.
constexpr char SpinnerPictures[] = {'|', '/', '-', '\\'};
// A line that never ends is handed on in pieces of this many bytes.
constexpr size_t LongestLine = HeldConsoleCapacity;

bool IsSpinnerPicture(char c) { return std::memchr(SpinnerPictures, c, sizeof SpinnerPictures) != nullptr; }

std::string Utf8(const std::string& cp437) {
  return Cp437ToUtf8(reinterpret_cast<const uint8_t*>(cp437.data()), cp437.size());
}
}  // namespace

std::string ConsoleLines::Take(const uint8_t* bytes, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    const char c = static_cast<char>(bytes[i]);
    if (turnPending_) {
      turnPending_ = false;
      // A picture alone on a line that ends is text; any other byte draws over the turn.
      if (c == LineFeed) line_.pop_back();
      else line_.clear();
    }
    if (c == LineFeed) {
      if (!line_.empty() && line_.back() == CarriageReturn) line_.pop_back();
      out += Utf8(line_);
      out += LineFeed;
      line_.clear();
      continue;
    }
    if (c == CarriageReturn && line_.size() == 1 && IsSpinnerPicture(line_[0])) turnPending_ = true;
    line_ += c;
    if (line_.size() >= LongestLine && !turnPending_) {
      out += Utf8(line_);
      line_.clear();
    }
  }
  return out;
}

std::string ConsoleLines::Finish() {
  if (turnPending_) line_.clear();
  turnPending_ = false;
  std::string out = Utf8(line_);
  line_.clear();
  return out;
}

}  // namespace pc
