// The log record: its line, and the console, "veska.log" and the printer on the
// virtual PC's clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "program/program_image.h"
#include "program/receive_loop.h"
#include "program/run_settings.h"
#include "platform/platform.h"
#include "pc/station/machine_api.h"
#include "tests/support/host_files.h"
#include "program/log_record.h"
#include "tests/support/timer_clock.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// ---- Pure parts --------------------------------------------------------------------

struct TwoDigitCase {
  uint16_t number;
  const char* text;
};
// GoogleTest finds this by argument lookup and shows the number in a failure instead of the raw
// bytes of the struct.
void PrintTo(const TwoDigitCase& c, std::ostream* os) { *os << c.number; }

class TwoDigitTextTest : public ::testing::TestWithParam<TwoDigitCase> {};

TEST_P(TwoDigitTextTest, IsExactlyTwoCharactersWithALeadingZero) {
  Text text;
  // Old content shows whether the call replaces the text or appends to it.
  TextAssignCString(text, "stale");
  TwoDigitText(GetParam().number, text);
  EXPECT_EQ(AsString(text), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Numbers, TwoDigitTextTest,
                         ::testing::Values(TwoDigitCase{0, "00"}, TwoDigitCase{1, "01"}, TwoDigitCase{7, "07"},
                                           TwoDigitCase{9, "09"}, TwoDigitCase{10, "10"}, TwoDigitCase{19, "19"},
                                           TwoDigitCase{42, "42"}, TwoDigitCase{59, "59"}, TwoDigitCase{99, "99"}));

// Index 0 is Sunday, as DOS numbers weekdays, which is also how the records below count theirs.
TEST(DayNamesTest, RunFromSundayToSaturday) {
  const char* expected[] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  for (int day = 0; day < 7; ++day) EXPECT_STREQ(DayNames[day], expected[day]) << "weekday " << day;
}

// ---- On the virtual PC -----------------------------------------------------------------

class LogRecordTest : public ::testing::Test {
 protected:
  // The order matters: the image is reset before the sequence is set, so the reset cannot undo it,
  // and the printer path comes from the scratch directory, which has to exist first. The machine
  // starts on Monday, 4 March 2024 at 09:07, the date many expected lines carry.
  void SetUp() override {
    scratch_ = std::make_unique<ScratchDirectory>("veska-log");
    printer_ = (scratch_->Path() / "printer.out").string();
    ResetProgramImage();
    TextAssignCString(ReceivedSequence, "12345");
    PowerOn(pc::CivilTime{2024, 3, 4, 9, 7, 0}, printer_);
  }
  void TearDown() override {
    ResetProgramImage();
    scratch_.reset();
  }
  // May be called again within a test: the console then starts out empty and the clock at the new
  // time. A test that needs a fresh veska.log as well removes it itself. An empty printerPath
  // means no printer.
  void PowerOn(pc::CivilTime start, const std::string& printerPath) {
    pc::MachineOptions options;
    options.captureConsole = true;
    options.printerPath = printerPath;
    options.startTime = start;
    pc::PowerOn(options, {});
    OpenPrinterChannel();
  }
  // One call's share of HandleSequence: open, record, close. The exit code if it stopped.
  std::optional<int> LogOneCall(const std::string& comment) {
    // A stop in the program arrives here as an exception. CloseLogFile is then skipped, so what a
    // test finds in the log got there without that call.
    try {
      OpenLogFile();
      EmitLogRecord(MakeText(comment));
      CloseLogFile();
    } catch (const pc::ProgramExit& exit) {
      return exit.code;
    }
    return std::nullopt;
  }

  std::unique_ptr<ScratchDirectory> scratch_;
  std::string printer_;
};

struct LineCase {
  const char* name;
  const char* sequence;
  // weekday runs from 0 for Sunday; year has only its last two digits.
  uint16_t weekday, day, month, year, hour, minute;
  std::string comment;
  std::string line;  // without the line end
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class LogLineTest : public LogRecordTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LogLineTest, FollowsTheFieldTable) {
  const LineCase& c = GetParam();
  // Filled by hand, the record needs no clock, and weekday and date need not agree: 31.12.99 is
  // printed with Sa because the weekday is 6.
  LogRecord record{};
  TextAssignCString(record.sequence, c.sequence);
  record.weekday = c.weekday;
  record.day = c.day;
  record.month = c.month;
  record.year = c.year;
  record.hour = c.hour;
  record.minute = c.minute;
  record.comment = MakeText(c.comment);
  WriteLogRecord(record, LogOutput::Console);
  EXPECT_EQ(pc::ConsoleBytes(), c.line + "\r\n");
  EXPECT_EQ(TakeIoStatus(), 0);
}

const std::string Comment249(249, 'k');

INSTANTIATE_TEST_SUITE_P(
    Lines, LogLineTest,
    ::testing::Values(
        LineCase{"Example", "12345", 1, 4, 3, 24, 9, 7, "Gate open", "12345 - Mo,04.03.24 09:07 -> Gate open"},
        LineCase{"EmptyComment", "12345", 1, 4, 3, 24, 9, 7, "", "12345 - Mo,04.03.24 09:07 -> "},
        LineCase{"Midnight", "04731", 0, 1, 1, 0, 0, 0, "x", "04731 - So,01.01.00 00:00 -> x"},
        LineCase{"TwoDigitsEverywhere", "99999", 6, 31, 12, 99, 23, 59, "y", "99999 - Sa,31.12.99 23:59 -> y"},
        LineCase{"CommentKeptAsIs", "1E3E5", 3, 10, 10, 10, 10, 10, "  two  blanks ",
                 "1E3E5 - Mi,10.10.10 10:10 ->   two  blanks "},
        LineCase{"LongestConfigComment", "12345", 2, 5, 3, 24, 12, 0, Comment249,
                 "12345 - Di,05.03.24 12:00 -> " + Comment249},
        LineCase{"LongestComment", "12345", 4, 7, 3, 24, 12, 0, std::string(255, 'z'),
                 "12345 - Do,07.03.24 12:00 -> " + std::string(255, 'z')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogRecordTest, EmptyCommentGives29CharactersAnd249Give278) {
  // The fixed part is 8 characters for the sequence and dash, 11 for the day and date, a blank, 5
  // for the time and 4 for the arrow with its blanks, 29 in all. With 249 more the line has 278.
  for (size_t length : {0u, 1u, 249u}) {
    PowerOn(pc::CivilTime{2024, 3, 4, 9, 7, 0}, printer_);
    ASSERT_EQ(LogOneCall(std::string(length, 'c')), std::nullopt);
    std::string console = pc::ConsoleBytes();
    ASSERT_GE(console.size(), 2u);
    EXPECT_EQ(console.substr(console.size() - 2), "\r\n");
    EXPECT_EQ(console.size() - 2, 29 + length);
    EXPECT_EQ(console.find("->"), 26u) << "the comment begins at the 30th character";
  }
}

struct DateCase {
  const char* name;
  pc::CivilTime start;
  const char* head;
};
void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }

class LogDateTest : public LogRecordTest, public ::testing::WithParamInterface<DateCase> {};

// Unlike in the field table test, the record here is filled from the machine's clock: seconds are
// dropped, and 2000 and 1999 are cut to 00 and 99.
TEST_P(LogDateTest, RecordCarriesTheDosDateAndTime) {
  PowerOn(GetParam().start, printer_);
  ASSERT_EQ(LogOneCall("c"), std::nullopt);
  std::string expected = std::string("12345 - ") + GetParam().head + " -> c\r\n";
  EXPECT_EQ(pc::ConsoleBytes(), expected);
  EXPECT_EQ(ReadHostFile("veska.log"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, LogDateTest,
    ::testing::Values(
        DateCase{"Monday2024", {2024, 3, 4, 9, 7, 0}, "Mo,04.03.24 09:07"},
        DateCase{"SecondsAreNotRecorded", {2024, 3, 4, 9, 7, 58}, "Mo,04.03.24 09:07"},
        DateCase{"Sunday", {2024, 3, 3, 12, 30, 0}, "So,03.03.24 12:30"},
        DateCase{"Saturday", {2024, 3, 9, 18, 5, 0}, "Sa,09.03.24 18:05"},
        DateCase{"Year2000AtMidnight", {2000, 1, 1, 0, 0, 0}, "Sa,01.01.00 00:00"},
        DateCase{"LastCentury", {1999, 12, 31, 23, 59, 0}, "Fr,31.12.99 23:59"},
        DateCase{"LeapDay", {2024, 2, 29, 1, 2, 0}, "Do,29.02.24 01:02"}),
    [](const auto& info) { return std::string(info.param.name); });

// The date and the time are two DOS calls; midnight may fall between them. Tried with the
// record taken at every few clocks around midnight: the day and the time belong together.
TEST_F(LogRecordTest, ARecordAtMidnightNeverPairsTheOldDayWithTheNewTime) {
  const std::string before = "12345 - Mo,04.03.24 23:59 -> c\r\n";
  const std::string after = "12345 - Di,05.03.24 00:00 -> c\r\n";
  int early = 0, late = 0;
  // 2001 starting points, from midnight itself back to 6000 clocks before it, about 5 ms, so that
  // midnight falls at many places within the call.
  for (uint64_t lead = 0; lead <= 6000; lead += 3) {
    std::remove("veska.log");
    PowerOn(pc::CivilTime{2024, 3, 4, 23, 59, 59}, printer_);
    // Midnight is one second after the start. Powering on may already have used some clocks, so
    // Now() is taken off and the call begins exactly lead clocks before midnight.
    pc::AdvanceClocks(ClocksPerSecond - pc::Now() - lead);
    ASSERT_EQ(LogOneCall("c"), std::nullopt);
    const std::string& line = pc::ConsoleBytes();
    ASSERT_TRUE(line == before || line == after) << lead << " clocks before midnight: " << line;
    (line == before ? early : late) += 1;
  }
  // If all records fell on one side, the range of leads would have missed the change and the check
  // above would prove nothing.
  EXPECT_GT(early, 0) << "some records are taken before midnight";
  EXPECT_GT(late, 0) << "and some after it";
}

TEST_F(LogRecordTest, MissingLogIsCreatedWithTheRecordAsItsFirstLine) {
  ASSERT_FALSE(fs::exists("veska.log"));
  ASSERT_EQ(LogOneCall("first"), std::nullopt);
  EXPECT_EQ(ReadHostFile("veska.log"), "12345 - Mo,04.03.24 09:07 -> first\r\n");
}

TEST_F(LogRecordTest, ExistingLogGetsTheRecordAsItsNewLastLine) {
  WriteHostFile("veska.log", "older line\r\n");
  ASSERT_EQ(LogOneCall("second"), std::nullopt);
  EXPECT_EQ(ReadHostFile("veska.log"), "older line\r\n12345 - Mo,04.03.24 09:07 -> second\r\n");
}

TEST_F(LogRecordTest, RecordReplacesATrailingEndMark) {
  // The whole run of marks at the end is dropped, 100 as well as a single one, and the record
  // starts right after the last line.
  for (size_t marks : {1u, 2u, 100u}) {
    WriteHostFile("veska.log", "older line\r\n" + std::string(marks, '\x1A'));
    ASSERT_EQ(LogOneCall("after"), std::nullopt);
    EXPECT_EQ(ReadHostFile("veska.log"), "older line\r\n12345 - Mo,04.03.24 09:07 -> after\r\n") << marks;
  }
}

TEST_F(LogRecordTest, LinesBehindAnOlderMarkAreNeverCut) {
  // Both marks have text behind them, so neither is at the end; the 200 bytes must stay as they
  // are and the records go behind them. The second call shows that a record added earlier survives
  // too.
  const std::string before = std::string(20, 'P') + "\x1A" + std::string(61, 'Q') + "\x1A" + std::string(117, 'R');
  WriteHostFile("veska.log", before);
  TextAssignCString(ReceivedSequence, "11111");
  ASSERT_EQ(LogOneCall("first"), std::nullopt);
  TextAssignCString(ReceivedSequence, "22222");
  ASSERT_EQ(LogOneCall("second"), std::nullopt);
  EXPECT_EQ(ReadHostFile("veska.log"), before +
                                           "11111 - Mo,04.03.24 09:07 -> first\r\n"
                                           "22222 - Mo,04.03.24 09:07 -> second\r\n");
}

TEST_F(LogRecordTest, EachCallAddsOneLine) {
  for (const char* sequence : {"11111", "22222", "33333"}) {
    TextAssignCString(ReceivedSequence, sequence);
    ASSERT_EQ(LogOneCall(sequence), std::nullopt);
  }
  EXPECT_EQ(ReadHostFile("veska.log"),
            "11111 - Mo,04.03.24 09:07 -> 11111\r\n"
            "22222 - Mo,04.03.24 09:07 -> 22222\r\n"
            "33333 - Mo,04.03.24 09:07 -> 33333\r\n");
  EXPECT_EQ(pc::ConsoleBytes(), ReadHostFile("veska.log"));
}

TEST_F(LogRecordTest, PrinterChannelIsRawAndLeavesNoStatus) {
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_NE(GetDeviceInfo(TextFileHandle(PrinterChannel)) & DeviceInfo::RawMode, 0);
  PowerOn(pc::CivilTime{}, "");
  EXPECT_EQ(TakeIoStatus(), 0) << "a missing printer is no failure at the start";
}

TEST_F(LogRecordTest, WithoutPrinterEchoNothingReachesThePrinter) {
  RunSettings.PrinterEcho = 0;
  ASSERT_EQ(LogOneCall("quiet"), std::nullopt);
  // SetUp has opened the printer channel, so opening alone must not create the file.
  EXPECT_FALSE(fs::exists(printer_));
  EXPECT_NE(ReadHostFile("veska.log"), "");
}

TEST_F(LogRecordTest, WithPrinterEchoAllThreeCarryTheSameLine) {
  RunSettings.PrinterEcho = 1;
  ASSERT_EQ(LogOneCall("echo"), std::nullopt);
  std::string line = "12345 - Mo,04.03.24 09:07 -> echo\r\n";
  EXPECT_EQ(pc::ConsoleBytes(), line);
  EXPECT_EQ(ReadHostFile("veska.log"), line);
  EXPECT_EQ(ReadHostFile(printer_), line);
}

TEST_F(LogRecordTest, FailingPrinterStopsAfterConsoleAndLogHaveTheRecord) {
  PowerOn(pc::CivilTime{2024, 3, 4, 9, 7, 0}, "");  // no printer attached
  RunSettings.PrinterEcho = 1;
  WriteHostFile("veska.log", "older line\r\n");
  // The printer comes last in the order console, log, printer, so its failure leaves the other two
  // complete. The log has to be written out before the printer is tried, as the stop skips
  // CloseLogFile.
  EXPECT_EQ(LogOneCall("lost printer"), IoError::DeviceWriteFault);
  std::string line = "12345 - Mo,04.03.24 09:07 -> lost printer\r\n";
  EXPECT_EQ(pc::ConsoleBytes(), line);
  EXPECT_EQ(ReadHostFile("veska.log"), "older line\r\n" + line) << "the log line is on the disk before the stop";
}

TEST_F(LogRecordTest, FailingPrinterStopsTheWholeProgramWithItsErrorNumber) {
  PowerOn(pc::CivilTime{2024, 3, 4, 9, 7, 0}, "");
  RunSettings.PrinterEcho = 1;
  EXPECT_EQ(LogOneCall("x"), IoError::DeviceWriteFault);
  EXPECT_EQ(pc::ConsoleBytes().find("12345 - Mo,04.03.24 09:07 -> x\r\n"), 0u);
}

TEST_F(LogRecordTest, FullDiskStopsWithTheConsoleShowingTheRecordAndThePrinterNot) {
  // Opening /dev/full works and each write to it fails for want of space, so the error comes from
  // the write and not from OpenLogFile.
  fs::create_symlink("/dev/full", "veska.log");
  RunSettings.PrinterEcho = 1;
  EXPECT_EQ(LogOneCall("no room"), IoError::DiskWriteError);
  EXPECT_EQ(pc::ConsoleBytes(), "12345 - Mo,04.03.24 09:07 -> no room\r\n");
  EXPECT_FALSE(fs::exists(printer_)) << "outputs later in the order do not receive it";
}

// The host's file-size limit stands in for a disk that fills up: a write reaches the file
// up to the limit and then fails as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(size_t bytes) {
    // Both old settings are saved so that the destructor can put them back. The limit holds for
    // each file the process writes, so the object should live only as long as the call under test.
    getrlimit(RLIMIT_FSIZE, &saved_);
    struct sigaction ignore {};
    // Going past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with EFBIG instead, so this comes before the limit is set.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &savedAction_);
    // Only the soft limit drops. The hard limit stays, because an ordinary process could not raise
    // it again afterwards.
    rlimit limit{static_cast<rlim_t>(bytes), saved_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit is lifted first, so the signal's old action is not back while the limit is still
    // low.
    setrlimit(RLIMIT_FSIZE, &saved_);
    sigaction(SIGXFSZ, &savedAction_, nullptr);
  }

 private:
  rlimit saved_{};
  struct sigaction savedAction_ {};
};

struct TornCase {
  const char* name;
  std::optional<std::string> before;  // the log before the call; none: it is created
  size_t commentLength;
  size_t roomForRecord;  // bytes of the record that still fit
  bool printerEcho;
};
void PrintTo(const TornCase& c, std::ostream* os) { *os << c.name; }

class TornRecordTest : public LogRecordTest, public ::testing::WithParamInterface<TornCase> {};

TEST_P(TornRecordTest, AFailedWriteLeavesTheLogAsItWasBeforeTheRecord) {
  const TornCase& c = GetParam();
  RunSettings.PrinterEcho = c.printerEcho;
  if (c.before) WriteHostFile("veska.log", *c.before);
  std::string comment(c.commentLength, 'k');
  std::optional<int> code;
  {
    // The old log plus the room: with 12 bytes of older line and room for 6, writing fails at byte
    // 18, after the sequence and its blank. The inner block ends the limit before the files are
    // read and results reported.
    FileSizeLimit limit(c.before.value_or("").size() + c.roomForRecord);
    code = LogOneCall(comment);
  }
  EXPECT_EQ(code, IoError::DiskWriteError);
  EXPECT_EQ(ReadHostFile("veska.log"), c.before.value_or(""));
  EXPECT_EQ(pc::ConsoleBytes(), "12345 - Mo,04.03.24 09:07 -> " + comment + "\r\n") << "the console comes first";
  EXPECT_FALSE(fs::exists(printer_)) << "the printer comes after the log";
}

const std::string OlderLine = "older line\r\n";

// A comment of 4 makes a record of 35 bytes with its line end, so room for 34 lacks just the line
// feed. A comment of 200 makes 231 bytes.
INSTANTIATE_TEST_SUITE_P(
    Room, TornRecordTest,
    ::testing::Values(
        TornCase{"NoByteFits", OlderLine, 4, 0, false},
        TornCase{"SequenceAndBlankFit", OlderLine, 4, 6, false},
        TornCase{"AllButTheLineFeedFit", OlderLine, 4, 34, false},
        TornCase{"LongRecordFailsAfterItsFirstBlock", OlderLine, 200, 150, false},
        TornCase{"LongRecordFailsInItsFirstBlock", OlderLine, 200, 100, false},
        TornCase{"FlushedBeforeThePrinter", OlderLine, 4, 20, true},
        TornCase{"CreatedLog", std::nullopt, 4, 12, false},
        TornCase{"CreatedLogLongRecord", std::nullopt, 200, 140, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogRecordTest, ARecordThatJustFitsIsWrittenWhole) {
  WriteHostFile("veska.log", OlderLine);
  const std::string record = "12345 - Mo,04.03.24 09:07 -> fits\r\n";
  std::optional<int> code;
  {
    // 12 + 35 = 47 bytes, just enough; one byte less is the AllButTheLineFeedFit case, which
    // fails.
    FileSizeLimit limit(OlderLine.size() + record.size());
    code = LogOneCall("fits");
  }
  EXPECT_EQ(code, std::nullopt);
  EXPECT_EQ(ReadHostFile("veska.log"), OlderLine + record);
}

TEST_F(LogRecordTest, LogThatCannotBeCreatedStopsBeforeAnyRecord) {
  // A directory in the log's place makes OpenLogFile fail, and as it runs before EmitLogRecord the
  // console stays empty. The exact error number is left open; it only has to differ from 0, the
  // exit code of success.
  fs::create_directory("veska.log");
  std::optional<int> code = LogOneCall("never");
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  EXPECT_EQ(pc::ConsoleBytes(), "");
}

}  // namespace
