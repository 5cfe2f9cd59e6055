// The front ends a modem can have, by name.
#include "codec/tone_sets.h"
#include "pc/modem/hamcomm_front_end.h"
#include "pc/modem/front_end.h"
#include "pc/modem/tone_filter.h"

namespace pc {
namespace {
// Kind must be constructible from the sample rate alone; each instantiation yields the plain
// function pointer that FrontEndKind::make holds.
template <typename Kind>
std::unique_ptr<FrontEnd> Make(uint32_t sampleRate) {
  return std::make_unique<Kind>(sampleRate);
}

std::unique_ptr<FrontEnd> MakeToneFilterFor(uint32_t sampleRate, const ToneSet& tones) {
  return std::make_unique<ToneFilter>(sampleRate, ToneFilter::BankVectors::Widest, tones, StationTones);
}

constexpr FrontEndKind Kinds[] = {
    {"filter", Make<ToneFilter>, MakeToneFilterFor},
    {"hamcomm", Make<HamCommFrontEnd>},
};
}  // namespace

const char* const DefaultFrontEnd = "filter";

// The match is exact, case included. The result points into the static table, so it stays valid
// and is never freed.
const FrontEndKind* FindFrontEnd(const std::string& name) {
  for (const FrontEndKind& kind : Kinds)
    if (name == kind.name) return &kind;
  return nullptr;
}

std::vector<std::string> FrontEndNames() {
  std::vector<std::string> names;
  for (const FrontEndKind& kind : Kinds) names.push_back(kind.name);
  return names;
}

const ToneSet* FindToneSet(const std::string& name) {
  for (const NamedToneSet& named : ToneSetsByName)
    if (name == named.name) return named.set;
  return nullptr;
}

std::vector<std::string> ToneSetNames() {
  std::vector<std::string> names;
  for (const NamedToneSet& named : ToneSetsByName) names.push_back(named.name);
  return names;
}

}  // namespace pc
