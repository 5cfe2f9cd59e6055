// The front ends a modem can have, by name.
#include "pc/modem/hamcomm_front_end.h"
#include "pc/modem/front_end.h"
#include "pc/modem/tone_filter.h"

namespace pc {
namespace {
template <typename Kind>
std::unique_ptr<FrontEnd> Make(uint32_t sampleRate) {
  return std::make_unique<Kind>(sampleRate);
}

constexpr FrontEndKind Kinds[] = {
    {"filter", Make<ToneFilter>},
    {"hamcomm", Make<HamCommFrontEnd>},
};
}  // namespace

const char* const DefaultFrontEnd = "filter";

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

}  // namespace pc
