#pragma once
// The sender's plan: which tone each character of a call becomes, how long it sounds
// and the silence after it. The sequence sender plays the plan.
#include <cstdint>

constexpr int32_t KeyUpMs = 200;  // transmitter keyed before the first tone
constexpr uint8_t MostShortTones = 5;  // a call has five

struct PlannedTone {
  uint8_t tone;       // NoTone: the character is skipped
  int32_t toneMs;
  int32_t silenceMs;  // 0: the next tone follows at once
};

struct SendPlan {
  uint8_t previous;    // the previous character after its own substitution
  uint8_t shortTones;  // digits and repeat tones so far
};

void StartSendPlan(SendPlan& plan);
// The next character of the text: upper-cased, and the repeat tone when it equals the
// previous one, so 111 goes out as 1 E 1.
PlannedTone PlanCharacter(SendPlan& plan, uint8_t c);
