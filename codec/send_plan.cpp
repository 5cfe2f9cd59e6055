/*
 * Turns a call's text into tones, one character per PlanCharacter call, with the durations of
 * StationTones. StartSendPlan must come first, because the SendPlan carries the previous character
 * from call to call. A character of no known kind yields NoTone with zero times but still becomes
 * the previous one.
 */
#include "codec/send_plan.h"

#include "codec/tone_tables.h"
#include "text/characters.h"

namespace {
constexpr ToneDurations Durations = StationTones.durations;
constexpr const uint8_t* LongChars = StationTones.longChars;
constexpr const uint8_t* ExtraLongChars = StationTones.extraLongChars;
static_assert(LongToneCount == 2, "PlanCharacter tests each long character by itself");
constexpr uint8_t RepeatChar = StationTones.RepeatChar();
constexpr int32_t NoSilence = 0;
constexpr uint8_t NoPrevious = 0x00;

bool IsShortToneChar(uint8_t c) { return IsDecimalDigit(c) || c == RepeatChar; }
}  // namespace

void StartSendPlan(SendPlan& plan) {
  plan.previous = NoPrevious;
  plan.shortTones = 0;
}

PlannedTone PlanCharacter(SendPlan& plan, uint8_t c) {
  c = UpperCase(c);
  // Compared with the previous character after its own substitution.
  if (c == plan.previous) c = RepeatChar;
  // Keeping the substituted character makes 1111 go out as 1 E 1 E: the third 1 is compared with
  // E, not with 1.
  plan.previous = c;

  if (c == LongChars[0] || c == LongChars[1])
    return PlannedTone{ToneIndexOfChar(c), Durations.longMs, Durations.silenceAfterLongMs};
  // An extra-long character is the one after its long character (WellFormed).
  if (c == ExtraLongChars[0] || c == ExtraLongChars[1])
    return PlannedTone{ToneIndexOfChar(static_cast<uint8_t>(c - 1)), Durations.extraLongMs, Durations.silenceAfterLongMs};
  if (IsShortToneChar(c)) {
    ++plan.shortTones;
    return PlannedTone{ToneIndexOfChar(c), Durations.shortMs, NoSilence};
  }
  return PlannedTone{NoTone, 0, NoSilence};
}
