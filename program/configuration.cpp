#include "program/configuration.h"

#include "codec/sequence_assembler.h"
#include "hardware/timer_tick.h"
#include "platform/io_check.h"
#include "program/log_record.h"
#include "program/run_settings.h"
#include "program/sequence_sender.h"
#include "text/text_file.h"
#include "text/text_to_number.h"

TextFile ConfigFile;
const char ConfigFileName[] = "veska.cfg";

namespace {

constexpr uint8_t Blank = ' ';
constexpr uint8_t CommentLineMark = '#';

constexpr uint16_t AlarmStartTicks = 100;
constexpr uint16_t PttStartTicks = 19;
constexpr uint16_t LptStartTicks = 36;
constexpr uint8_t LptKeywordLength = 3;  // the byte follows the letters, as in LPT5
constexpr int32_t LptHighestValue = 255;

enum class Reaction : uint8_t { None, Bell, Ptt, Lpt, Ack, Call };

struct ReactionKeyword {
  const char* word;
  Reaction reaction;
};

// Tried in this order, each against the front of the remaining text.
const ReactionKeyword ReactionKeywords[] = {
    {"BELL", Reaction::Bell}, {"PTT", Reaction::Ptt}, {"LPT", Reaction::Lpt},
    {"ACK", Reaction::Ack},   {"CALL", Reaction::Call},
};

Text ConfigLine;
Text RemainingText;
Text Comment;
Text WordText;

Reaction MatchKeyword(const Text& text) {
  for (const ReactionKeyword& keyword : ReactionKeywords)
    if (TextStartsWithCString(text, keyword.word)) return keyword.reaction;
  return Reaction::None;
}

// Tells the world around the PC which reaction starts.
void NoteKeyword(Reaction reaction, const uint8_t* argument = nullptr, uint8_t length = 0) {
  for (const ReactionKeyword& keyword : ReactionKeywords)
    if (keyword.reaction == reaction) NoteReaction(keyword.word, argument, length);
}

// Finds the first line for ReceivedSequence and leaves what follows its sequence word
// in RemainingText. Later lines are not read.
bool SelectLine() {
  for (;;) {
    bool atEnd = TextEof(ConfigFile);
    CheckIoStatus();
    if (atEnd) return false;
    TextReadLine(ConfigFile, ConfigLine);
    CheckIoStatus();
    if (ConfigLine.length != 0 && ConfigLine.chars[0] == CommentLineMark) continue;
    if (!TextStartsWith(ConfigLine, ReceivedSequence)) continue;
    TextAssign(RemainingText, ConfigLine);
    DropFirstWord(RemainingText);
    return true;
  }
}

void StartAlarm() {
  TickCounters.AlarmTicks = AlarmStartTicks;
  TickCounters.AlarmActive = 1;
}

void StartPttHold() {
  TickCounters.PttTicks = PttStartTicks;
  TickCounters.PttHoldActive = 1;
}

// A number that does not fit the data lines counts as one that does not convert.
void StartLptPulse() {
  FirstWord(RemainingText, WordText);
  TextDropFront(WordText, LptKeywordLength);
  NoteKeyword(Reaction::Lpt, WordText.chars, WordText.length);
  int32_t value = 0;
  bool converted = TextToNumber(WordText, value) == 0 && value >= 0 && value <= LptHighestValue;
  TickCounters.LptValue = converted ? static_cast<uint8_t>(value) : 0;
  DropFirstWord(RemainingText);
  if (!converted) return;
  TickCounters.LptTicks = LptStartTicks;
  TickCounters.LptPulseActive = 1;
}

void CallTarget() {
  DropFirstWord(RemainingText);
  FirstWord(RemainingText, WordText);
  NoteKeyword(Reaction::Call, WordText.chars, WordText.length);
  SendToneSequence(WordText);
  DropFirstWord(RemainingText);
}

// Runs the reactions at the front of RemainingText in the order of their words; the
// first word that is no keyword begins the comment.
void ScanKeywords() {
  for (;;) {
    switch (MatchKeyword(RemainingText)) {
      case Reaction::None:
        TextAssign(Comment, RemainingText);
        return;
      case Reaction::Bell:
        NoteKeyword(Reaction::Bell);
        DropFirstWord(RemainingText);
        StartAlarm();
        break;
      case Reaction::Ptt:
        NoteKeyword(Reaction::Ptt);
        DropFirstWord(RemainingText);
        StartPttHold();
        break;
      case Reaction::Lpt:
        StartLptPulse();
        break;
      case Reaction::Ack:
        NoteKeyword(Reaction::Ack);
        SendToneSequence(ReceivedSequence);
        DropFirstWord(RemainingText);
        break;
      case Reaction::Call:
        CallTarget();
        break;
    }
  }
}
}  // namespace

void HandleSequence() {
  TextOpenRead(ConfigFile, ConfigFileName);
  TakeIoStatus();  // whether it is read was settled when receiving began
  OpenLogFile();
  TextClear(Comment);
  // A file that can no longer be opened reads as absent, as if it had been missing then.
  if (RunSettings.ConfigPresent && ConfigFile.open && SelectLine()) ScanKeywords();
  // Closed also when it is not read, so a file that appeared later costs no handle per call.
  if (ConfigFile.open) {
    TextClose(ConfigFile);
    CheckIoStatus();
  }
  EmitLogRecord(Comment);
  CloseLogFile();
  NoteCall(ReceivedSequence.chars, ReceivedSequence.length, Comment.chars, Comment.length, false);
}

void DropFirstWord(Text& text) {
  uint8_t i = 0;
  while (i < text.length && text.chars[i] != Blank) ++i;
  while (i < text.length && text.chars[i] == Blank) ++i;
  TextDropFront(text, i);
}

void FirstWord(const Text& text, Text& word) {
  uint8_t i = 0;
  while (i < text.length && text.chars[i] != Blank) ++i;
  TextClear(word);
  TextAppendBytes(word, text.chars, i);
}
