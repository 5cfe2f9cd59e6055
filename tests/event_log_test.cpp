// The events file's lines as other programs read them: one JSON object a line, appended,
// and a write that fails told once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/host/event_log.h"
#include "pc/machine/output_changes.h"
#include "tests/support/host_files.h"
#include "tests/support/shell.h"

namespace {

using namespace testing_support;

// The clock itself as the time, so each line shows which clock it was told.
std::string ClockAsTime(uint64_t clock) { return "T" + std::to_string(clock); }

// GoogleTest builds the fixture anew for each test, so no open file or remembered line state
// passes from one to the next. dir_ is declared first, so it is made before log_ and outlives it.
class EventLogTest : public ::testing::Test {
 protected:
  ScratchDirectory dir_{"veska-events"};
  pc::EventLog log_{ClockAsTime};
};

TEST_F(EventLogTest, TellsEachOutputChangeOnALineOfItsOwnAfterWhatTheFileHeld) {
  // A line already in the file must come out first and unchanged; an Open that truncated would
  // lose it.
  WriteHostFile("events.jsonl", "{\"event\":\"earlier\"}\n");
  std::string error;
  ASSERT_TRUE(log_.Open("events.jsonl", error)) << error;
  log_.RtsChanged(10, true);
  // 1193180 / 1029 is 1159.553..., which the line gives to one decimal as 1159.6. The off below
  // passes 0.0, and its line has no frequency field.
  log_.SpeakerChanged(20, true, 1193180.0 / 1029);
  log_.SpeakerChanged(30, false, 0.0);
  log_.LptWritten(35, 0);  // the lines held 0 already
  log_.LptWritten(40, 5);
  // 5 again is no change, so clock 45 is missing from the expected times.
  log_.LptWritten(45, 5);
  log_.LptWritten(50, 0);
  log_.RtsChanged(60, false);
  log_.Close();
  EXPECT_EQ(TextLines(ReadHostFile("events.jsonl")),
            (std::vector<std::string>{
                R"({"event":"earlier"})",
                R"({"event":"rts","time":"T10","on":true})",
                R"({"event":"speaker","time":"T20","on":true,"frequency_hz":1159.6})",
                R"({"event":"speaker","time":"T30","on":false})",
                R"({"event":"lpt","time":"T40","value":5})",
                R"({"event":"lpt","time":"T50","value":0})",
                R"({"event":"rts","time":"T60","on":false})",
            }));
}

TEST_F(EventLogTest, TellsACallWithItsTimeCommentAndReactionsOrAsHeldBack) {
  std::string error;
  ASSERT_TRUE(log_.Open("events.jsonl", error)) << error;
  pc::HandledCall handled;
  handled.clock = 99;
  // The call's line takes this time as it stands; clock 99 put through ClockAsTime would have
  // shown as T99.
  handled.isoTime = "2024-03-04T09:07:05.123";
  handled.call = "12345";
  // The quotes must come out escaped, and 84h, an umlaut a in code page 437, as the UTF-8 bytes C3
  // A4.
  handled.comment = "Fire \"brigade\"\x84";
  handled.reactions = {"BELL", "LPT5", "CALL 23456"};
  log_.Call(handled);
  // A held-back call gives a null comment, a handled call without one an empty string, so a reader
  // can tell the two apart.
  pc::HandledCall heldBack;
  heldBack.isoTime = "2024-03-04T09:07:06.000";
  heldBack.call = "12345";
  heldBack.heldBack = true;
  log_.Call(heldBack);
  pc::HandledCall noComment = handled;
  noComment.comment.clear();
  noComment.reactions.clear();
  log_.Call(noComment);
  log_.Close();
  // The first call's line is joined from three literals, because a raw string would keep \xc3 as
  // four characters instead of one byte.
  EXPECT_EQ(TextLines(ReadHostFile("events.jsonl")),
            (std::vector<std::string>{
                R"({"event":"call","time":"2024-03-04T09:07:05.123","call":"12345","comment":"Fire \"brigade\")"
                "\xc3\xa4"
                R"(","reactions":["BELL","LPT5","CALL 23456"],"held_back":false})",
                R"({"event":"call","time":"2024-03-04T09:07:06.000","call":"12345","comment":null,"reactions":[],"held_back":true})",
                R"({"event":"call","time":"2024-03-04T09:07:05.123","call":"12345","comment":"","reactions":[],"held_back":false})",
            }));
}

TEST_F(EventLogTest, AFileThatCannotBeOpenedIsNamedInTheError) {
  std::string error;
  EXPECT_FALSE(log_.Open("no/such/dir/events.jsonl", error));
  EXPECT_NE(error.find("events file no/such/dir/events.jsonl"), std::string::npos) << error;
}

TEST_F(EventLogTest, AWriteThatFailsIsToldOnceAndNamesTheFile) {
  std::vector<std::string> failures;
  log_.onFailure = [&](const std::string& message) { failures.push_back(message); };
  std::string error;
  // On Linux /dev/full opens like a file but fails each write for lack of space, so Open must
  // succeed and the failure can show only later.
  ASSERT_TRUE(log_.Open("/dev/full", error)) << error;
  log_.LptWritten(1, 5);
  // 5 and then 0 are both changes, so there are two lines to write, yet one message is expected.
  log_.LptWritten(2, 0);
  log_.Close();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("writing the events file /dev/full failed"), std::string::npos) << failures[0];
}

// Hears only the data lines, as a watcher may.
struct LptOnly : pc::OutputChanges {
  // Holds a reference, so the vector must outlive the watcher. Both watchers below share one
  // vector, which makes their order visible.
  explicit LptOnly(std::vector<std::string>& heard, char name) : heard(heard), name(name) {}
  void LptWritten(uint64_t clock, uint8_t value) override {
    // The byte is promoted to int, so value 5 at clock 2 becomes "a2:5" with a digit, not a
    // control character.
    heard.push_back(std::string(1, name) + std::to_string(clock) + ":" + std::to_string(value));
  }
  std::vector<std::string>& heard;
  char name;
};

TEST(OutputWatchers, TellEveryWatcherInTheOrderTheyWereAdded) {
  std::vector<std::string> heard;
  LptOnly a(heard, 'a'), b(heard, 'b');
  pc::OutputWatchers watchers;
  watchers.RtsChanged(1, true);  // nobody yet
  watchers.Add(a);
  watchers.Add(b);
  watchers.LptWritten(2, 5);
  watchers.RtsChanged(3, false);
  watchers.SpeakerChanged(4, true, 1000.0);
  watchers.LptWritten(5, 0);
  EXPECT_EQ(heard, (std::vector<std::string>{"a2:5", "b2:5", "a5:0", "b5:0"}));
}

}  // namespace
