// The notes the program gives the world around the PC: every closed call with the
// reactions its configuration line selected, and the calls the repeat lock held back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pc/station/machine_api.h"
#include "pc/station/virtual_pc.h"
#include "program/main_sequence.h"
#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "tests/support/shell.h"
#include "tests/support/timer_clock.h"

namespace {

using testing_support::ClocksPerSecond;
using testing_support::MakeCalls;
using testing_support::ReadHostFile;
using testing_support::ScratchDirectory;
using testing_support::ShellQuoted;
using testing_support::ShellWords;
using testing_support::WriteHostFile;

// The fields of a handled call that a test can state in advance. The times are left out because
// they depend on when the receiver recognises the call; they are checked on their own.
struct Noted {
  std::string call, comment;
  std::vector<std::string> reactions;
  bool heldBack;
};
bool operator==(const Noted& a, const Noted& b) {
  return a.call == b.call && a.comment == b.comment && a.reactions == b.reactions && a.heldBack == b.heldBack;
}
// GoogleTest finds this by its name and argument type, and uses it to print readable calls when a
// comparison fails.
void PrintTo(const Noted& n, std::ostream* os) {
  *os << n.call << (n.heldBack ? " held back" : "") << " [";
  for (const std::string& r : n.reactions) *os << r << ";";
  *os << "] '" << n.comment << "'";
}

// Hears the calls of the station's events.
struct NoteTaker : pc::StationEvents {
  // Stores a copy, so the notes can still be read after the program has ended.
  void CallClosed(const pc::HandledCall& call) override { notes.push_back(call); }
  std::vector<pc::HandledCall> notes;
};

// Runs ProgramMain inside the test process on a virtual PC instead of starting the built program,
// so a listener can take the calls as objects.
class CallNotes : public ::testing::Test {
 protected:
  // Receives a recording of `items` with `configuration`; the notes in their order.
  std::vector<pc::HandledCall> Receive(const std::string& configuration, const std::vector<std::string>& items) {
    WriteHostFile("veska.cfg", configuration);
    // SOX_OPTS=-D turns off sox's dither, which would add random noise to the recording.
    std::string command = "SOX_OPTS=-D " + MakeCalls() + " calls.wav 22050 0" + ShellWords(items);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    pc::MachineOptions options;
    options.captureConsole = true;
    options.audioPath = "calls.wav";
    // A fixed start on a full minute makes the log's minute and the seconds of each note
    // predictable.
    options.startTime = pc::CivilTime{2024, 3, 4, 9, 7, 0};
    pc::PowerOn(options, {"$3f8,4"});
    NoteTaker taker;
    // The listener can be added only once PowerOn has set up the machine, and must be there before
    // the program runs, or the first calls would go unheard.
    pc::ThePc->outputs.listeners.Add(taker);
    EXPECT_EQ(pc::RunProgram(ProgramMain), 0) << pc::ConsoleBytes();
    return taker.notes;
  }
  static std::vector<Noted> Summary(const std::vector<pc::HandledCall>& notes) {
    std::vector<Noted> summary;
    for (const pc::HandledCall& n : notes) summary.push_back({n.call, n.comment, n.reactions, n.heldBack});
    return summary;
  }
  ScratchDirectory dir_{"call_notes"};
};

TEST_F(CallNotes, EveryCallComesWithTheReactionsItsLineSelectedInTheirOrder) {
  // A line holds the call, then its reactions, then the comment. The line for 77777 is commented
  // out, so that call has to arrive with neither reactions nor comment.
  const std::string configuration =
      "12345 BELL Fire brigade, full alarm\r\n"
      "23456 LPT5 PTT Gate opened\r\n"
      "11111 ACK Test call\r\n"
      "40320 CALL 12345 Relayed\r\n"
      "55555 LPT300 PTT A byte too big still names its reaction\r\n"
      "# 77777 has no line\r\n";
  // E stands for a repeat of the digit before it, so 1E1E1 is received as 11111 and 5E5E5 as
  // 55555.
  std::vector<pc::HandledCall> notes = Receive(
      configuration, {"+0.3", "12345", "+2.5", "23456", "+2.5", "1E1E1", "+2.5", "40320", "+2.5", "5E5E5", "+2.5",
                      "7E7E7", "+1"});
  const std::vector<Noted> expected = {
      {"12345", "Fire brigade, full alarm", {"BELL"}, false},
      {"23456", "Gate opened", {"LPT5", "PTT"}, false},
      {"11111", "Test call", {"ACK"}, false},
      {"40320", "Relayed", {"CALL 12345"}, false},
      {"55555", "A byte too big still names its reaction", {"LPT300", "PTT"}, false},
      {"77777", "", {}, false},
  };
  EXPECT_EQ(Summary(notes), expected);
  // Each note carries the virtual time it was made at, in the log's minute.
  std::vector<std::string> logLines;
  for (size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i].isoTime.substr(0, 17), "2024-03-04T09:07:") << notes[i].isoTime;
    if (i > 0) {
      EXPECT_GT(notes[i].clock, notes[i - 1].clock);
    }
    // The clock counts from the start time at second 0, so whole seconds of it equal the seconds
    // field. That holds only while the recording stays under one minute.
    unsigned seconds = static_cast<unsigned>(notes[i].clock / ClocksPerSecond);
    EXPECT_EQ(std::stoul(notes[i].isoTime.substr(17, 2)), seconds) << notes[i].isoTime;
  }
  EXPECT_NE(ReadHostFile("veska.log").find("55555 - Mo,04.03.24 09:07 -> A byte too big"), std::string::npos);
}

TEST_F(CallNotes, ARepetitionWithinTheLockIsNotedAsHeldBackWithoutLookingItUp) {
  // The configuration has a line for 12345, yet the second note has no comment or reactions, which
  // shows that the lock comes before the lookup. The log keeps only the first call.
  std::vector<pc::HandledCall> notes =
      Receive("12345 BELL Fire brigade\r\n", {"+0.3", "12345", "+0.5", "12345", "+1"});
  const std::vector<Noted> expected = {
      {"12345", "Fire brigade", {"BELL"}, false},
      {"12345", "", {}, true},
  };
  EXPECT_EQ(Summary(notes), expected);
  EXPECT_EQ(ReadHostFile("veska.log"), "12345 - Mo,04.03.24 09:07 -> Fire brigade\r\n");
}

// The second case starts at 23:59:59 and adds 1.5 s, giving 00:00:00.500 of the next year. The
// third adds an hour and one clock less than a second, giving .999 on the leap day: milliseconds
// are cut off, not rounded up.
TEST(IsoTime, CountsFromTheStartTimeToTheMillisecondAcrossTheYear) {
  struct Case {
    pc::CivilTime start;
    uint64_t clock;
    const char* expected;
  };
  const Case cases[] = {
      {{2024, 3, 4, 9, 7, 0}, 0, "2024-03-04T09:07:00.000"},
      {{2024, 12, 31, 23, 59, 59}, ClocksPerSecond + ClocksPerSecond / 2, "2025-01-01T00:00:00.500"},
      {{2024, 2, 28, 23, 0, 0}, 3600 * ClocksPerSecond + ClocksPerSecond - 1, "2024-02-29T00:00:00.999"},
  };
  for (const Case& c : cases) {
    pc::MachineOptions options;
    options.captureConsole = true;
    options.startTime = c.start;
    pc::PowerOn(options, {});
    EXPECT_EQ(pc::ThePc->board.dos.IsoTime(c.clock), c.expected);
    // The machine is switched off in each round so the next PowerOn begins with its own start
    // time.
    pc::PowerOff();
  }
}

}  // namespace
