// Building calls from classified tones, without the loop or the machine around it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/sequence_assembler.h"
#include "codec/tone_classifier.h"
#include "codec/tone_tables.h"
#include "program/program_image.h"
#include "tests/support/host_files.h"

using testing_support::AsString;
using testing_support::MakeText;

namespace {

constexpr uint8_t VotesToDecideFromEmpty = 6;

// The row of a tone character, written out rather than looked up.
uint8_t Row(char c) {
  const std::string rows = "*1234567890EACHULJPW";
  return static_cast<uint8_t>(rows.find(c));
}

class SequenceAssemblerTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProgramImage(); }
  // A tone after a pause: the vote starts afresh and decides it at its sixth period.
  // Returns how many of those periods appended a character.
  static int DecideAfterPause(char tone) {
    ToneHoldEnded();
    int appended = 0;
    for (uint8_t n = 0; n < VotesToDecideFromEmpty; ++n) {
      ToneStep step = AssembleTone(Row(tone));
      EXPECT_TRUE(step.toneHeard);
      if (step.characterAppended) ++appended;
    }
    return appended;
  }
};

TEST_F(SequenceAssemblerTest, DecidedTonesBecomeCharactersTheRepeatToneTheOneBeforeIt) {
  struct Case {
    const char* tones;
    const char* sequence;
  } cases[] = {
      {"12345", "12345"}, {"1E1E1", "11111"}, {"E1234", "*1234"},
      {"1EE", "11"},  // a repeat tone decided again adds nothing
      {"11", "1"},    // nor does the same digit
      {"12E3E", "12233"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tones);
    SetUp();
    for (const char* t = c.tones; *t != '\0'; ++t) DecideAfterPause(*t);
    EXPECT_EQ(AsString(ReceivedSequence), c.sequence);
  }
}

TEST_F(SequenceAssemblerTest, OnlyTheDecidingPeriodAppends) {
  EXPECT_EQ(DecideAfterPause('3'), 1);
  for (int n = 0; n < 20; ++n) EXPECT_FALSE(AssembleTone(Row('3')).characterAppended) << n;
  EXPECT_EQ(AsString(ReceivedSequence), "3");
}

TEST_F(SequenceAssemblerTest, NoToneIsNeitherHeardNorAppended) {
  DecideAfterPause('3');
  ToneStep step = AssembleTone(NoTone);
  EXPECT_FALSE(step.toneHeard);
  EXPECT_FALSE(step.characterAppended);
  EXPECT_EQ(AsString(ReceivedSequence), "3");
}

TEST_F(SequenceAssemblerTest, ATextAtCapacityStaysAsItIs) {
  for (int n = 0; n < TextCapacity + 5; ++n) DecideAfterPause(n % 2 == 0 ? '1' : '2');
  EXPECT_EQ(ReceivedSequence.length, TextCapacity);
}

TEST_F(SequenceAssemblerTest, ClosingDecidesByLengthLockAndTheLastCall) {
  struct Case {
    const char* lastCall;
    const char* sequence;
    bool lockOn;
    SequenceClose close;
    const char* lastCallAfter;
  } cases[] = {
      {"98765", "12345", false, SequenceClose::NewCall, "12345"},
      {"12345", "12345", false, SequenceClose::NewCall, "12345"},
      {"98765", "12345", true, SequenceClose::NewCall, "12345"},
      {"12345", "12345", true, SequenceClose::HeldBack, "12345"},
      {"98765", "1234", false, SequenceClose::Dropped, "98765"},
      {"98765", "123456", true, SequenceClose::Dropped, "98765"},
      {"98765", "", false, SequenceClose::Dropped, "98765"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sequence) + (c.lockOn ? " locked" : ""));
    LastLoggedSequence = MakeText(c.lastCall);
    ReceivedSequence = MakeText(c.sequence);
    EXPECT_EQ(CloseSequence(c.lockOn), c.close);
    EXPECT_EQ(AsString(LastLoggedSequence), c.lastCallAfter);
    EXPECT_EQ(AsString(ReceivedSequence), c.sequence) << "left for the caller";
  }
}

TEST_F(SequenceAssemblerTest, AfterACloseTheSameToneStartsANewSequence) {
  DecideAfterPause('7');
  CloseSequence(false);
  StartSequence();
  EXPECT_EQ(ReceivedSequence.length, 0);
  // LastTone is NoTone again, so the '7' still decided is appended once more.
  EXPECT_TRUE(AssembleTone(Row('7')).characterAppended);
  EXPECT_EQ(AsString(ReceivedSequence), "7");
}

}  // namespace
