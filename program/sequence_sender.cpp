#include "program/sequence_sender.h"

#include "codec/send_plan.h"
#include "codec/tone_tables.h"
#include "hardware/ptt.h"
#include "hardware/timer_tick.h"
#include "hardware/tone_generator.h"
#include "platform/pit.h"
#include "platform/platform.h"
#include "program/message_catalogue.h"

namespace {
Text Outgoing;
}  // namespace

void SendToneSequence(const Text& sequence) {
  // The caller's text may be ReceivedSequence or a configuration line: keep our own copy.
  TextAssign(Outgoing, sequence);
  TickCounters.SenderActive = 1;
  PttOn();
  DelayMs(KeyUpMs);

  SendPlan plan;
  StartSendPlan(plan);
  for (uint8_t n = 0; n < Outgoing.length; ++n) {
    PlannedTone planned = PlanCharacter(plan, Outgoing.chars[n]);
    if (planned.tone == NoTone) continue;
    StartTone(planned.tone, true);
    DelayMs(planned.toneMs);
    // A running alarm's tick also writes port 61h: none may fall between StopTone's read
    // of the gate and its write.
    DisableInterrupts();
    StopTone();
    EnableInterrupts();
    if (planned.silenceMs != 0) DelayMs(planned.silenceMs);
  }

  PttOff();
  TickCounters.SenderActive = 0;
  if (plan.shortTones > MostShortTones) ShowMessage(Message::FiveCharacters);
}
