#include "pc/station/stop_reason.h"

#include "pc/dos/dos_errors.h"
#include "pc/host/cp437.h"

namespace pc {
namespace {

constexpr int CommandLineErrorExit = 1;
constexpr char SwitchMark = '/';

// The messages of a command line the program refuses, as the console shows them (in
// UTF-8 here), and what each means; most name the port argument where PortMark stands.
constexpr char PortMark[] = "{}";
struct Refusal {
  const char* german;
  const char* meaning;
};
constexpr Refusal Refusals[] = {
    {"Keine Parameter angegeben !\r\nHilfe mit VESKA /?\r\n", "the command line names no port (see veska /?)"},
    {"IRQ-Angabe fehlt !\r\n", "the port '{}' has no comma and IRQ (give BASE,IRQ, e.g. '$3f8,4')"},
    {"Parameterfehler bei IO-Adresse !\r\n",
     "the port '{}' has an I/O base that is not a number from 0 to 65535 (decimal, or hexadecimal after $)"},
    {"Parameterfehler bei IRQ !\r\n", "the port '{}' has an IRQ that is not a number"},
    {"Dieser IRQ wird nicht unterstützt !\r\n", "the port '{}' has an IRQ that is not one of 2, 3, 4, 5, 7 and 9"},
};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The first word that is no switch, as the program takes the port from it.
std::string PortArgument(const std::vector<std::string>& words) {
  for (const std::string& word : words)
    if (word.empty() || word[0] != SwitchMark) return word;
  return "";
}

std::string RefusalReason(const ConsoleTail& console, const std::vector<std::string>& words) {
  const std::string shown = Cp437TextToUtf8(console.Bytes());
  for (const Refusal& refusal : Refusals) {
    if (!EndsWith(shown, refusal.german)) continue;
    std::string meaning = refusal.meaning;
    if (size_t at = meaning.find(PortMark); at != std::string::npos)
      meaning.replace(at, sizeof PortMark - 1, PortArgument(words));
    return meaning;
  }
  return "the command line was refused (see veska /?)";
}

std::string IoErrorText(uint16_t error) {
  return std::string(DosErrorMeaning(error)) + " (DOS error " + std::to_string(error) + ")";
}

}  // namespace

void ConsoleTail::Keep(const uint8_t* bytes, size_t count) {
  held_.append(reinterpret_cast<const char*>(bytes), count);
  // Trimmed only now and then: the spinner's turns are two bytes each.
  if (held_.size() > 2 * Kept) held_.erase(0, held_.size() - Kept);
}

std::string ConsoleTail::Bytes() const { return held_.size() > Kept ? held_.substr(held_.size() - Kept) : held_; }

std::string StopReason(int code, const IoFailure& failure, const ConsoleTail& console,
                       const std::vector<std::string>& words) {
  if (code == CommandLineErrorExit) return RefusalReason(console, words);
  const uint16_t error = static_cast<uint16_t>(code);
  if (failure.error == error && !failure.subject.empty()) return failure.subject + ": " + IoErrorText(error);
  return "the program stopped with " + IoErrorText(error);
}

}  // namespace pc
