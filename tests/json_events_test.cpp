// The station's events as other programs read them: one JSON object a line, the same on
// every transport; the events file appends them, and a write that fails is told once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/events/event_file.h"
#include "pc/events/event_transport.h"
#include "pc/events/json_event_stream.h"
#include "pc/events/json_events.h"
#include "pc/events/station_events.h"
#include "tests/support/host_files.h"
#include "tests/support/shell.h"
#include "tests/support/timer_clock.h"

namespace {

using namespace testing_support;

// The clock itself as the time, so each line shows which clock it was told.
std::string ClockAsTime(uint64_t clock) { return "T" + std::to_string(clock); }

// Keeps every line it is sent.
struct Lines : pc::EventTransport {
  // Copies the line into a string of its own, so it can be compared after the sender's view is
  // gone.
  void Send(std::string_view line) override { sent.emplace_back(line); }
  std::vector<std::string> sent;
};

// The log is built on the file, so file_ must stay declared before log_: members are made in this
// order and destroyed in reverse. The file starts unopened; a test calls Open before it sends
// events. The log is verbose, so output changes are told as well as calls.
class EventLogTest : public ::testing::Test {
 protected:
  ScratchDirectory dir_{"veska-events"};
  pc::EventFile file_;
  pc::JsonEventStream log_{file_, ClockAsTime, true};
};

TEST(JsonEventStream, WithoutVerboseTellsTheCallsOnly) {
  Lines lines;
  pc::JsonEventStream stream(lines, ClockAsTime, false);
  stream.RtsChanged(10, true);
  stream.SpeakerChanged(20, true, 1000.0);
  // 5 differs from the 0 the lines start with, so this is a real change; its line is missing
  // because verbose is off, not because the value was repeated.
  stream.LptWritten(30, 5);
  pc::HandledCall call;
  // The call brings its own time text, which is printed as it stands; ClockAsTime plays no part in
  // a call's line.
  call.isoTime = "T40";
  call.call = "12345";
  stream.CallClosed(call);
  EXPECT_EQ(lines.sent, (std::vector<std::string>{
                            "{\"event\":\"call\",\"time\":\"T40\",\"call\":\"12345\",\"comment\":\"\","
                            "\"reactions\":[],\"held_back\":false}\n",
                        }));
}

TEST(JsonEvents, EachLineIsOneObjectEndingInALineFeed) {
  EXPECT_EQ(pc::JsonRtsLine("T1", false), "{\"event\":\"rts\",\"time\":\"T1\",\"on\":false}\n");
  // Frequencies are given to one decimal, so 810.04 becomes 810.0.
  EXPECT_EQ(pc::JsonSpeakerLine("T2", true, 810.04), "{\"event\":\"speaker\",\"time\":\"T2\",\"on\":true,\"frequency_hz\":810.0}\n");
  // With the speaker off the frequency field is left out, not written as 0.
  EXPECT_EQ(pc::JsonSpeakerLine("T3", false, 0.0), "{\"event\":\"speaker\",\"time\":\"T3\",\"on\":false}\n");
  EXPECT_EQ(pc::JsonLptLine("T4", 255), "{\"event\":\"lpt\",\"time\":\"T4\",\"value\":255}\n");
}

TEST(JsonEvents, AnInputLineTellsItsStateHowLongAndWhetherTheInputEnded) {
  // Seconds are rounded to one decimal too: 30.04 becomes 30.0.
  EXPECT_EQ(pc::JsonInputLine("T5", pc::InputState::NoAudio, 30.04, false),
            "{\"event\":\"input\",\"time\":\"T5\",\"state\":\"no_audio\",\"seconds\":30.0,\"ended\":false}\n");
  EXPECT_EQ(pc::JsonInputLine("T6", pc::InputState::Silence, 2.5, true),
            "{\"event\":\"input\",\"time\":\"T6\",\"state\":\"silence\",\"seconds\":2.5,\"ended\":true}\n");
  EXPECT_EQ(pc::JsonInputLine("T7", pc::InputState::Signal, 95.0, false),
            "{\"event\":\"input\",\"time\":\"T7\",\"state\":\"signal\",\"seconds\":95.0,\"ended\":false}\n");
}

// A receiver gone quiet is told without verbose too.
TEST(JsonEventStream, WithoutVerboseTellsTheInputToo) {
  Lines lines;
  pc::JsonEventStream stream(lines, ClockAsTime, false);
  stream.InputChanged(50, pc::InputState::Silence, 30.0, false);
  EXPECT_EQ(lines.sent, (std::vector<std::string>{
                            "{\"event\":\"input\",\"time\":\"T50\",\"state\":\"silence\",\"seconds\":30.0,"
                            "\"ended\":false}\n",
                        }));
}

TEST_F(EventLogTest, TellsEachOutputChangeOnALineOfItsOwnAfterWhatTheFileHeld) {
  // Written before the file is opened, so the first expected line shows that Open keeps what is
  // there and new events follow it.
  WriteHostFile("events.jsonl", "{\"event\":\"earlier\"}\n");
  std::string error;
  ASSERT_TRUE(file_.Open("events.jsonl", error)) << error;
  log_.RtsChanged(10, true);
  // The PC timer's clock of about 1193182 Hz divided by 1029 is 1159.56, which the line shows as
  // 1159.6.
  log_.SpeakerChanged(20, true, TimerClockHz / 1029);
  log_.SpeakerChanged(30, false, 0.0);
  log_.LptWritten(35, 0);  // the lines held 0 already
  log_.LptWritten(40, 5);
  // The same value again is no change, so no T45 line is expected; the 0 at clock 50 is one and
  // gets its line.
  log_.LptWritten(45, 5);
  log_.LptWritten(50, 0);
  log_.RtsChanged(60, false);
  // Closed before the file is read back, so that the comparison sees everything the log wrote.
  file_.Close();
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
  ASSERT_TRUE(file_.Open("events.jsonl", error)) << error;
  pc::HandledCall handled;
  // Differs from isoTime on purpose visible in the result: the expected line has the ISO text,
  // where ClockAsTime would have given "T99".
  handled.clock = 99;
  handled.isoTime = "2024-03-04T09:07:05.123";
  handled.call = "12345";
  // Two conversions in one text: the quotes must be escaped for JSON, and byte 0x84, an a-umlaut
  // in code page 437, must come out as the UTF-8 bytes C3 A4.
  handled.comment = "Fire \"brigade\"\x84";
  handled.reactions = {"BELL", "LPT5", "CALL 23456"};
  log_.CallClosed(handled);
  pc::HandledCall heldBack;
  heldBack.isoTime = "2024-03-04T09:07:06.000";
  heldBack.call = "12345";
  // A call held back is told with a null comment, which a reader can tell from the empty string of
  // a call that simply has none, as in the third case.
  heldBack.heldBack = true;
  log_.CallClosed(heldBack);
  // Copied from the first call, so time and number stay the same and only the empty comment and
  // the empty reactions list differ.
  pc::HandledCall noComment = handled;
  noComment.comment.clear();
  noComment.reactions.clear();
  log_.CallClosed(noComment);
  file_.Close();
  // The first expected line is pieced together from three literals because a raw string takes
  // \xc3\xa4 literally; those two bytes need an ordinary literal between the raw ones.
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
  // Open fails as the directory does not exist; it returns false and puts the reason, with the
  // path, into the error text.
  EXPECT_FALSE(file_.Open("no/such/dir/events.jsonl", error));
  EXPECT_NE(error.find("events file no/such/dir/events.jsonl"), std::string::npos) << error;
}

TEST_F(EventLogTest, AWriteThatFailsIsToldOnceAndNamesTheFile) {
  std::vector<std::string> failures;
  // The lambda holds a reference to the local vector, while file_ belongs to the fixture and
  // outlives it. The file is therefore closed inside the test, while the vector still exists.
  file_.onFailure = [&](const std::string& message) { failures.push_back(message); };
  std::string error;
  // On Linux /dev/full opens normally, but writing to it fails as if the disk were full, so the
  // error arises in the writes and not here.
  ASSERT_TRUE(file_.Open("/dev/full", error)) << error;
  log_.LptWritten(1, 5);
  // 5 and then 0 are both changes, so two lines are due, yet only one failure may be reported.
  log_.LptWritten(2, 0);
  file_.Close();
  // Counted after Close, so a failure that shows up only on closing is included. ASSERT stops the
  // test before failures[0] is read from an empty vector.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("writing the events file /dev/full failed"), std::string::npos) << failures[0];
}

// Hears only the data lines, as a watcher may.
struct LptOnly : pc::StationEvents {
  explicit LptOnly(std::vector<std::string>& heard, char name) : heard(heard), name(name) {}
  void LptWritten(uint64_t clock, uint8_t value) override {
    // Clock 2 and value 5 heard by listener a become "a2:5". Both listeners write to one shared
    // vector, which shows the order between them as well as what each heard.
    heard.push_back(std::string(1, name) + std::to_string(clock) + ":" + std::to_string(value));
  }
  std::vector<std::string>& heard;
  char name;
};

TEST(EventListeners, TellEveryListenerInTheOrderTheyWereAdded) {
  std::vector<std::string> heard;
  LptOnly a(heard, 'a'), b(heard, 'b');
  pc::EventListeners watchers;
  // With no listener added the event must simply pass without effect; no entry for clock 1 is
  // expected later.
  watchers.RtsChanged(1, true);  // nobody yet
  watchers.Add(a);
  watchers.Add(b);
  watchers.LptWritten(2, 5);
  // Goes to listeners that do not override it, so the inherited handler runs and leaves no entry;
  // the same holds for the speaker event below.
  watchers.RtsChanged(3, false);
  watchers.SpeakerChanged(4, true, 1000.0);
  watchers.LptWritten(5, 0);
  EXPECT_EQ(heard, (std::vector<std::string>{"a2:5", "b2:5", "a5:0", "b5:0"}));
}

}  // namespace
