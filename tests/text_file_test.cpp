// DOS text files over the raw file operations of the virtual PC: line ends, the 1Ah
// mark, long lines, buffered writing, appending, devices and the I/O status.
#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "text/text_file.h"
#include "pc/station/machine_api.h"
#include "tests/support/host_files.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;


// Gives each test a scratch directory and a freshly powered-on machine without a printer. The I/O
// status is shared by all streams and cleared by taking it, so a test must take it after a step it
// expects to fail, or the error shows up in a later check.
class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<ScratchDirectory>("veska-textfile");
    PowerOn("");
  }
  void TearDown() override {
    scratch_.reset();
  }
  // The printer test calls this a second time with a real path; the empty path from SetUp is the
  // machine without a printer.
  void PowerOn(const std::string& printerPath) {
    pc::MachineOptions options;
    options.captureConsole = true;
    options.printerPath = printerPath;
    pc::PowerOn(options, {});
  }

  // Every line the text layer reads from `name`, with the status tested after each call.
  std::vector<std::string> ReadAllLines(const char* name) {
    std::vector<std::string> lines;
    TextFile file;
    TextOpenRead(file, name);
    EXPECT_EQ(TakeIoStatus(), 0);
    // The bound keeps a reader that never reports the end from hanging the suite: it stops after
    // 1000 lines and the comparison with the expected lines fails instead.
    for (int guard = 0; guard < 1000; ++guard) {
      // The end test comes before each read because a read past the end gives an empty line
      // without an error, which would look like a real empty line.
      bool atEnd = TextEof(file);
      EXPECT_EQ(TakeIoStatus(), 0);
      if (atEnd) break;
      Text line;
      TextReadLine(file, line);
      EXPECT_EQ(TakeIoStatus(), 0);
      lines.push_back(AsString(line));
    }
    TextClose(file);
    EXPECT_EQ(TakeIoStatus(), 0);
    return lines;
  }

  std::unique_ptr<ScratchDirectory> scratch_;
};

// One input file and the lines it must give. The name becomes part of the test's name, so it may
// hold only letters and digits and must be unique within its suite.
struct ReadCase {
  const char* name;
  std::string content;
  std::vector<std::string> lines;
};
// gtest finds this by its name and signature and prints the case's name instead of the whole
// content.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class TextReadTest : public TextFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(TextReadTest, GivesTheLinesInFileOrder) {
  WriteHostFile("in.txt", GetParam().content);
  EXPECT_EQ(ReadAllLines("in.txt"), GetParam().lines);
}

// 255 characters is the most one read returns of a line. L300 changes letter right at that limit,
// so a 'b' in a result shows that the cut came too late.
const std::string L255(255, 'x');
const std::string L300 = std::string(255, 'a') + std::string(45, 'b');

// CR, LF and CR LF each end a line, but only CR followed by LF counts as one end. So
// "one\r\n\ntwo" has an empty line in the middle, and so does "one\n\rtwo", where LF ends the
// first line and CR the empty one. A final line end starts no further line, while "\r\n" alone is
// one empty line and an empty file has none.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, TextReadTest,
    ::testing::Values(
        ReadCase{"CrLf", "one\r\ntwo\r\n", {"one", "two"}},
        ReadCase{"NoLastLineEnd", "one\r\ntwo", {"one", "two"}},
        ReadCase{"LfOnly", "one\ntwo\n", {"one", "two"}},
        ReadCase{"CrOnly", "one\rtwo\r", {"one", "two"}},
        ReadCase{"EmptyLineCrLf", "one\r\n\r\ntwo", {"one", "", "two"}},
        ReadCase{"EmptyLineLf", "one\n\ntwo", {"one", "", "two"}},
        ReadCase{"TwoCrs", "one\r\rtwo", {"one", "", "two"}},
        ReadCase{"CrLfThenLf", "one\r\n\ntwo", {"one", "", "two"}},
        ReadCase{"LfThenCr", "one\n\rtwo", {"one", "", "two"}},
        ReadCase{"OnlyALineEnd", "\r\n", {""}},
        ReadCase{"EmptyFile", "", {}},
        ReadCase{"TabAndBlanksKept", " a\tb  \r\n", {" a\tb  "}}),
    [](const auto& info) { return std::string(info.param.name); });

// The 1Ah byte ends the text wherever it stands, and what was read before it still counts as a
// line. In MarkAfterCr the CR has already ended "one" when the reader looks for a LF to go with
// it; it meets the mark there, so no empty second line appears and "two" is not reached.
INSTANTIATE_TEST_SUITE_P(
    EndMark, TextReadTest,
    ::testing::Values(
        ReadCase{"MarkEndsTheFile", std::string("one\r\ntwo\r\n\x1A" "three\r\n"), {"one", "two"}},
        ReadCase{"MarkInsideALine", std::string("one\r\ntw\x1A" "o\r\nthree\r\n"), {"one", "tw"}},
        ReadCase{"MarkFirst", std::string("\x1A" "one\r\n"), {}},
        ReadCase{"MarkAfterCr", std::string("one\r\x1A\ntwo"), {"one"}},
        ReadCase{"MarkAtTheEnd", std::string("one\r\n\x1A"), {"one"}}),
    [](const auto& info) { return std::string(info.param.name); });

// What exceeds 255 characters is dropped up to the line end, not handed out as another line: of
// 300 characters 45 vanish and the next read gives "next". The skipping still has to watch for the
// mark, which ends the file even among dropped characters.
INSTANTIATE_TEST_SUITE_P(
    LongLines, TextReadTest,
    ::testing::Values(
        ReadCase{"Exactly255", L255 + "\r\nnext", {L255, "next"}},
        ReadCase{"Of256", L255 + "y\r\nnext", {L255, "next"}},
        ReadCase{"Of300", L300 + "\r\nnext\r\n", {std::string(255, 'a'), "next"}},
        ReadCase{"Of300WithoutLineEnd", L300, {std::string(255, 'a')}},
        ReadCase{"Of300LfOnly", L300 + "\nnext", {std::string(255, 'a'), "next"}},
        ReadCase{"MarkInTheSkippedPart", L300 + "\x1A" "\r\nnext", {std::string(255, 'a')}}),
    [](const auto& info) { return std::string(info.param.name); });

// The reads come 128 bytes at a time: a line end or a mark split across two reads.
TEST_F(TextFileTest, LineEndAcrossTheReadBoundaryIsOneLineEnd) {
  // With n = 127 the CR is the last byte of the first 128 and the LF the first byte of the next
  // read. The lengths around it put both on one side, so a LF wrongly taken as a second line end
  // shows up only at the split.
  for (size_t n = 120; n <= 136; ++n) {
    std::string first(n, 'x');
    WriteHostFile("in.txt", first + "\r\nsecond\r\n");
    EXPECT_EQ(ReadAllLines("in.txt"), (std::vector<std::string>{first, "second"})) << "first line of " << n;
  }
}

TEST_F(TextFileTest, MarkAtEveryPlaceAroundTheReadBoundaryEndsTheFile) {
  // At n = 127 the mark is the last byte of the first read, at n = 128 the first byte of the
  // second.
  for (size_t n = 124; n <= 132; ++n) {
    std::string head(n, 'x');
    WriteHostFile("in.txt", head + "\x1A" + "behind\r\n");
    EXPECT_EQ(ReadAllLines("in.txt"), (std::vector<std::string>{head})) << "mark at " << n;
  }
}

TEST_F(TextFileTest, EofIsTrueOnceNoLineIsLeft) {
  WriteHostFile("in.txt", "only");
  TextFile file;
  TextOpenRead(file, "in.txt");
  EXPECT_FALSE(TextEof(file));
  // Asked twice because the end test may have to look ahead into the file; the text it sees there
  // must still be left for the read.
  EXPECT_FALSE(TextEof(file)) << "the test takes nothing";
  Text line;
  TextReadLine(file, line);
  EXPECT_EQ(AsString(line), "only");
  EXPECT_TRUE(TextEof(file));
  EXPECT_EQ(TakeIoStatus(), 0);
  TextClose(file);
}

TEST_F(TextFileTest, ReadingPastTheEndGivesEmptyLinesWithoutError) {
  WriteHostFile("in.txt", "a\r\n");
  TextFile file;
  TextOpenRead(file, "in.txt");
  Text line;
  TextReadLine(file, line);
  // The first read took "a"; this one finds nothing left and must clear the line rather than leave
  // the old text in it.
  TextReadLine(file, line);
  EXPECT_EQ(line.length, 0);
  EXPECT_TRUE(TextEof(file));
  EXPECT_EQ(TakeIoStatus(), 0);
  TextClose(file);
}

TEST_F(TextFileTest, OpenOfAMissingFileLeavesFileNotFound) {
  TextFile file;
  TextOpenRead(file, "missing.cfg");
  EXPECT_EQ(TakeIoStatus(), IoError::FileNotFound);
  EXPECT_EQ(TakeIoStatus(), 0) << "taken once";
}

TEST_F(TextFileTest, EveryUseOfAStreamThatIsNotOpenFails) {
  TextFile file;
  TextOpenRead(file, "missing.cfg");
  // Takes the error of the failed open, so that each check below sees only the status its own call
  // left.
  TakeIoStatus();

  EXPECT_TRUE(TextEof(file));
  EXPECT_NE(TakeIoStatus(), 0) << "end-of-file test";
  Text line;
  TextReadLine(file, line);
  EXPECT_NE(TakeIoStatus(), 0) << "line read";
  EXPECT_EQ(line.length, 0);
  TextClose(file);
  EXPECT_NE(TakeIoStatus(), 0) << "close";
  uint8_t byte = 'x';
  TextWriteBytes(file, &byte, 1);
  EXPECT_NE(TakeIoStatus(), 0) << "write";
}

TEST_F(TextFileTest, AClosedStreamIsNotOpen) {
  WriteHostFile("in.txt", "a\r\n");
  TextFile file;
  TextOpenRead(file, "in.txt");
  TextClose(file);
  ASSERT_EQ(TakeIoStatus(), 0);
  // Only the status matters here; the result of the end test is checked in the test above.
  TextEof(file);
  EXPECT_NE(TakeIoStatus(), 0);
  TextClose(file);
  EXPECT_NE(TakeIoStatus(), 0);
}

TEST_F(TextFileTest, ReadingAStreamOpenForWritingFailsAndWritingOneOpenForReading) {
  WriteHostFile("in.txt", "a\r\n");
  TextFile reader;
  TextOpenRead(reader, "in.txt");
  TextWriteLineEnd(reader);
  EXPECT_NE(TakeIoStatus(), 0);
  TextClose(reader);
  // Drops whatever the close left. The point is the next line: the refused write must not have
  // reached the file.
  TakeIoStatus();
  EXPECT_EQ(ReadHostFile("in.txt"), "a\r\n");

  TextFile writer;
  TextCreate(writer, "out.txt");
  ASSERT_EQ(TakeIoStatus(), 0);
  Text line;
  TextReadLine(writer, line);
  EXPECT_NE(TakeIoStatus(), 0);
  TextClose(writer);
}

TEST_F(TextFileTest, CreateWritesTextWithCrLfLineEnds) {
  TextFile file;
  TextCreate(file, "out.txt");
  ASSERT_EQ(TakeIoStatus(), 0);
  TextWriteText(file, MakeText("first"));
  TextWriteLineEnd(file);
  const uint8_t raw[] = {'s', 'e', 0x81, 'c'};  // code page 437 passes unchanged
  // Written by count, not as a Text, so the bytes must go out without any conversion.
  TextWriteBytes(file, raw, sizeof raw);
  TextWriteLineEnd(file);
  TextClose(file);
  EXPECT_EQ(TakeIoStatus(), 0);
  // The literal is split after \x81 because 'c' is a hex digit and would otherwise be read as part
  // of the escape.
  EXPECT_EQ(ReadHostFile("out.txt"), "first\r\nse\x81" "c\r\n");
}

TEST_F(TextFileTest, CreateEmptiesAnExistingFile) {
  WriteHostFile("out.txt", "old contents\r\n");
  TextFile file;
  TextCreate(file, "out.txt");
  TextClose(file);
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(ReadHostFile("out.txt"), "");
}

TEST_F(TextFileTest, WritingIsHeldBackUntilFlushOrClose) {
  TextFile file;
  TextCreate(file, "out.txt");
  TextWriteText(file, MakeText("held"));
  TextWriteLineEnd(file);
  // The file already exists but is empty: creating it takes effect at once, while the six bytes of
  // the line wait.
  EXPECT_EQ(ReadHostFile("out.txt"), "") << "a short line waits in the buffer";
  TextFlush(file);
  EXPECT_EQ(ReadHostFile("out.txt"), "held\r\n");
  TextWriteText(file, MakeText("more"));
  TextClose(file);
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(ReadHostFile("out.txt"), "held\r\nmore");
}

TEST_F(TextFileTest, LongWritesGoOutWholeAndInOrder) {
  // The sizes lie just below, on and just above one 128-byte block, then around two; 1000 bytes
  // are seven blocks and 104 bytes that only the close writes out.
  for (size_t total : {127u, 128u, 129u, 255u, 256u, 1000u}) {
    std::string expected;
    TextFile file;
    TextCreate(file, "out.txt");
    for (size_t i = 0; i < total; ++i) {
      // The alphabet's 26 letters do not divide 128, so a block written twice or out of order
      // changes the text.
      uint8_t c = static_cast<uint8_t>('a' + i % 26);
      TextWriteBytes(file, &c, 1);
      expected.push_back(static_cast<char>(c));
    }
    TextClose(file);
    EXPECT_EQ(TakeIoStatus(), 0);
    EXPECT_EQ(ReadHostFile("out.txt"), expected) << total << " bytes";
  }
}

TEST_F(TextFileTest, AFullDiskShowsAtTheLatestWhenTheFileIsClosed) {
  // On Linux /dev/full can be opened, but every write to it fails for lack of space. The six bytes
  // fit in the buffer, so the failure comes only when the close writes them.
  fs::create_symlink("/dev/full", "full.log");
  TextFile file;
  TextCreate(file, "full.log");
  ASSERT_EQ(TakeIoStatus(), 0);
  TextWriteText(file, MakeText("lost"));
  TextWriteLineEnd(file);
  TextClose(file);
  EXPECT_EQ(TakeIoStatus(), IoError::DiskWriteError);
  TextClose(file);
  EXPECT_NE(TakeIoStatus(), 0) << "the close released the handle even though the write failed";
}

struct AppendCase {
  const char* name;
  std::string before;
  std::string after;  // after appending the line "new"
};
void PrintTo(const AppendCase& c, std::ostream* os) { *os << c.name; }

class TextAppendTest : public TextFileTest, public ::testing::WithParamInterface<AppendCase> {};

// Opening for append removes the unbroken run of marks at the very end of the file and nothing
// else. A mark with text behind it is content and stays.
TEST_P(TextAppendTest, WritesBehindTheTextWithItsTrailingMarkCutOff) {
  WriteHostFile("veska.log", GetParam().before);
  TextFile file;
  TextOpenAppend(file, "veska.log");
  ASSERT_EQ(TakeIoStatus(), 0);
  TextWriteText(file, MakeText("new"));
  TextWriteLineEnd(file);
  TextClose(file);
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(ReadHostFile("veska.log"), GetParam().after);
}

const std::string Body200(200, 'b');
// A run of n end marks.
std::string Marks(size_t n) { return std::string(n, '\x1A'); }

// The lengths are chosen around 128-byte reads from the end. "old\r\n" with 123 marks fills
// exactly one block, and 257 marks take two blocks and one byte. Behind Body200, 129 marks fill
// the last block and leave one in the block before, so the search must go on backwards.
// TwoOlderMarksInTheTail has 200 bytes with marks at offsets 20 and 82; the last 128 start at 72
// and hold only the second, yet neither may cause a cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextAppendTest,
    ::testing::Values(
        AppendCase{"Empty", "", "new\r\n"},
        AppendCase{"NoMark", "old\r\n", "old\r\nnew\r\n"},
        AppendCase{"NoLastLineEnd", "old", "oldnew\r\n"},
        AppendCase{"MarkAtTheEnd", std::string("old\r\n\x1A"), "old\r\nnew\r\n"},
        AppendCase{"OnlyAMark", std::string("\x1A"), "new\r\n"},
        AppendCase{"SeveralMarksAtTheEnd", "old\r\n" + Marks(5), "old\r\nnew\r\n"},
        AppendCase{"LastBlockPaddedWithMarks", "old\r\n" + Marks(123), "old\r\nnew\r\n"},
        AppendCase{"MarksLongerThanOneRead", "old\r\n" + Marks(300), "old\r\nnew\r\n"},
        AppendCase{"NothingButMarks", Marks(257), "new\r\n"},
        AppendCase{"TextBehindAMarkIsKept", std::string("old1\r\n\x1A" "old2\r\nold3\r\n"),
                   std::string("old1\r\n\x1A" "old2\r\nold3\r\nnew\r\n")},
        AppendCase{"MarkThenJunkIsKept", std::string("old\r\n\x1A" "junk\x1A" "more"),
                   std::string("old\r\n\x1A" "junk\x1A" "morenew\r\n")},
        AppendCase{"OnlyTheTrailingOfTwoMarks", Body200 + "\x1A" "x\x1A", Body200 + "\x1A" "xnew\r\n"},
        AppendCase{"MarkFirstOfTheLast128", std::string("a\x1A") + std::string(127, 'b'),
                   std::string("a\x1A") + std::string(127, 'b') + "new\r\n"},
        AppendCase{"MarkFarBack", std::string("a\x1A") + Body200, std::string("a\x1A") + Body200 + "new\r\n"},
        AppendCase{"TwoOlderMarksInTheTail", std::string(20, 'P') + "\x1A" + std::string(61, 'Q') + "\x1A" +
                   std::string(117, 'R'), std::string(20, 'P') + "\x1A" + std::string(61, 'Q') + "\x1A" +
                   std::string(117, 'R') + "new\r\n"},
        AppendCase{"MarksAcrossTheReadBoundary", Body200 + Marks(129), Body200 + "new\r\n"},
        AppendCase{"TextJustBeforeAFullBlockOfMarks", "x" + Marks(128), "xnew\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The cut runs at every append: a mark once behind the window must not be found later.
TEST_F(TextFileTest, RepeatedAppendsKeepEveryLine) {
  // The 200 bytes have marks at offsets 20 and 82. The last 128 bytes start at 72 for the first
  // append, at 79 for the second and at 87 for the third, so the mark at 82 drops out of them
  // between appends.
  std::string content = std::string(20, 'P') + "\x1A" + std::string(61, 'Q') + "\x1A" + std::string(117, 'R');
  WriteHostFile("veska.log", content);
  for (const char* line : {"first", "second", "third"}) {
    TextFile file;
    TextOpenAppend(file, "veska.log");
    TextWriteText(file, MakeText(line));
    TextWriteLineEnd(file);
    TextClose(file);
    ASSERT_EQ(TakeIoStatus(), 0);
    content += std::string(line) + "\r\n";
  }
  EXPECT_EQ(ReadHostFile("veska.log"), content);
}

TEST_F(TextFileTest, WritePositionCountsHeldBackBytesAndCutAtTakesThemBack) {
  WriteHostFile("veska.log", std::string("old\r\n\x1A\x1A"));
  TextFile file;
  TextOpenAppend(file, "veska.log");
  // "old\r\n" is five bytes, and both marks behind it are already gone.
  EXPECT_EQ(TextWritePosition(file), 5) << "behind the text, where the mark was";
  TextWriteText(file, MakeText(std::string(200, 'n')));
  EXPECT_EQ(TextWritePosition(file), 205) << "one block out, the rest held back";
  // The cut must drop the bytes still held back and also shorten the file, which has received a
  // block by now.
  TextCutAt(file, 5);
  EXPECT_EQ(TextWritePosition(file), 5);
  TextWriteText(file, MakeText("new"));
  TextWriteLineEnd(file);
  TextClose(file);
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(ReadHostFile("veska.log"), "old\r\nnew\r\n");
}

TEST_F(TextFileTest, AppendToAMissingFileFails) {
  TextFile file;
  TextOpenAppend(file, "veska.log");
  EXPECT_EQ(TakeIoStatus(), IoError::FileNotFound);
  // Append does not create the file, so a caller who wants a new one must use TextCreate after
  // this error.
  EXPECT_FALSE(fs::exists("veska.log"));
}

TEST_F(TextFileTest, PrinterDeviceGetsEachLineAtItsEnd) {
  std::string printer = (scratch_->Path() / "printer.out").string();
  PowerOn(printer);
  TextFile lpt;
  TextCreate(lpt, "LPT1");
  ASSERT_EQ(TakeIoStatus(), 0);
  EXPECT_NE(GetDeviceInfo(TextFileHandle(lpt)) & DeviceInfo::IsDevice, 0);
  TextWriteText(lpt, MakeText("first"));
  TextWriteLineEnd(lpt);
  // Read while the stream is still open: each line end has to push the text out by itself, since
  // no flush or close follows.
  EXPECT_EQ(ReadHostFile(printer), "first\r\n") << "a device is not held back";
  TextWriteText(lpt, MakeText("second"));
  TextWriteLineEnd(lpt);
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(ReadHostFile(printer), "first\r\nsecond\r\n");
  EXPECT_FALSE(fs::exists("LPT1")) << "the device is no file";
}

TEST_F(TextFileTest, MissingPrinterFailsAtTheLineEndWithDeviceWriteFault) {
  TextFile lpt;
  TextCreate(lpt, "LPT1");
  ASSERT_EQ(TakeIoStatus(), 0) << "DOS opens LPT1 also without a printer";
  TextWriteText(lpt, MakeText("line"));
  // The text waits for its line end, so the missing printer cannot show yet; the error belongs to
  // the next call.
  EXPECT_EQ(TakeIoStatus(), 0);
  TextWriteLineEnd(lpt);
  EXPECT_EQ(TakeIoStatus(), IoError::DeviceWriteFault);
}

}  // namespace
