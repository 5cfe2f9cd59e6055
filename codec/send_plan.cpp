#include "codec/send_plan.h"

#include "codec/tone_tables.h"
#include "text/characters.h"

namespace {
constexpr int32_t ShortToneMs = 70;   // digits and the repeat tone
constexpr int32_t LongToneMs = 1000;  // 'U' and 'J'
constexpr int32_t ExtraLongToneMs = 3500;  // 'V' and 'K': the tones of 'U' and 'J'
constexpr int32_t SilenceAfterLongMs = 1000;
constexpr int32_t NoSilence = 0;
constexpr uint8_t NoPrevious = 0x00;

bool IsShortToneChar(uint8_t c) { return IsDecimalDigit(c) || c == RepeatToneChar; }
}  // namespace

void StartSendPlan(SendPlan& plan) {
  plan.previous = NoPrevious;
  plan.shortTones = 0;
}

PlannedTone PlanCharacter(SendPlan& plan, uint8_t c) {
  c = UpperCase(c);
  // Compared with the previous character after its own substitution.
  if (c == plan.previous) c = RepeatToneChar;
  plan.previous = c;

  if (c == 'U' || c == 'J') return PlannedTone{ToneIndexOfChar(c), LongToneMs, SilenceAfterLongMs};
  if (c == 'V' || c == 'K')
    return PlannedTone{ToneIndexOfChar(static_cast<uint8_t>(c - 1)), ExtraLongToneMs, SilenceAfterLongMs};
  if (IsShortToneChar(c)) {
    ++plan.shortTones;
    return PlannedTone{ToneIndexOfChar(c), ShortToneMs, NoSilence};
  }
  return PlannedTone{NoTone, 0, NoSilence};
}
