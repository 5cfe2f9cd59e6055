#include "program/sequence_sender.h"

#include "codec/tone_tables.h"
#include "program/message_catalogue.h"
#include "hardware/serial_port.h"
#include "hardware/tone_generator.h"
#include "platform/platform.h"

namespace {
constexpr int32_t KeyUpMs = 200;      // transmitter keyed before the first tone
constexpr int32_t ShortToneMs = 70;   // digits and the repeat tone
constexpr int32_t LongToneMs = 1000;  // 'U' and 'J'
constexpr int32_t ExtraLongToneMs = 3500;  // 'V' and 'K': the tones of 'U' and 'J'
constexpr int32_t SilenceAfterLongMs = 1000;
constexpr uint8_t MostShortTones = 5;  // a call has five
constexpr uint8_t NoPrevious = 0x00;
constexpr uint8_t RepeatToneChar = 'E';
constexpr uint8_t CaseDistance = 'a' - 'A';

Text Outgoing;

uint8_t UpperCase(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - CaseDistance) : c; }

bool IsShortToneChar(uint8_t c) { return (c >= '0' && c <= '9') || c == RepeatToneChar; }

void PlayTone(uint8_t c, int32_t toneMs) {
  StartTone(ToneIndexOfChar(c), true);
  DelayMs(toneMs);
  // A running alarm's tick also writes port 61h: none may fall between StopTone's read
  // of the gate and its write.
  DisableInterrupts();
  StopTone();
  EnableInterrupts();
}
}  // namespace

uint8_t ToneIndexOfChar(uint8_t c) {
  for (uint8_t i = 1; i <= ToneRowCount; ++i) {
    if (ToneChars[i] == c) return i;
  }
  return NoTone;
}

void SendToneSequence(const Text& sequence) {
  // The caller's text may be ReceivedSequence or a configuration line: keep our own copy.
  TextAssign(Outgoing, sequence);
  PttOn();
  DelayMs(KeyUpMs);

  uint8_t previous = NoPrevious;
  uint8_t shortTones = 0;
  for (uint8_t n = 0; n < Outgoing.length; ++n) {
    uint8_t c = UpperCase(Outgoing.chars[n]);
    // Compared with the previous character after its own substitution: 111 goes out as 1 E 1.
    if (c == previous) c = RepeatToneChar;
    previous = c;

    if (c == 'U' || c == 'J') {
      PlayTone(c, LongToneMs);
      DelayMs(SilenceAfterLongMs);
    } else if (c == 'V' || c == 'K') {
      PlayTone(static_cast<uint8_t>(c - 1), ExtraLongToneMs);
      DelayMs(SilenceAfterLongMs);
    } else if (IsShortToneChar(c)) {
      PlayTone(c, ShortToneMs);
      ++shortTones;
    }
  }

  PttOff();
  if (shortTones > MostShortTones) ShowMessage(Message::FiveCharacters);
}
