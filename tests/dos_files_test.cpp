// The DOS file services of the virtual PC on odd host files: directories, missing
// directories, files larger than DOS positions reach.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "pc/station/machine_api.h"
#include "platform/platform.h"
#include "program/main_sequence.h"
#include "tests/support/host_files.h"
#include "tests/support/peer_tools.h"
#include "text/text_file.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr uint64_t GiB = 1ull << 30;
// 2147483647, the highest position a signed 32-bit value holds, and FileSeek returns an int32_t.
// The tests take it as the largest file size that still works, and one byte more as the first that
// is refused.
constexpr uint64_t LargestDosPosition = (1ull << 31) - 1;

// Gives each test its own scratch directory and a powered-on machine with its console captured.
// The tests name their files relative to the current directory, so one that changes it goes back
// to the scratch directory before it ends.
class DosFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<ScratchDirectory>("veska-dosfiles");
    pc::MachineOptions options;
    options.captureConsole = true;
    pc::PowerOn(options, {});
  }
  // Reverse order of SetUp: the machine goes off before the directory with its files is removed.
  void TearDown() override {
    pc::PowerOff();
    scratch_.reset();
  }
  std::unique_ptr<ScratchDirectory> scratch_;
};

// ---- A directory is no file ----------------------------------------------------------

struct DirectoryOpen {
  const char* name;
  // True calls FileCreate, which takes no access mode, so `access` then has no effect.
  bool create;
  FileAccess access;
};
// GoogleTest finds this by argument type and prints the case's name in failure messages instead of
// the struct's raw bytes.
void PrintTo(const DirectoryOpen& c, std::ostream* os) { *os << c.name; }

class DirectoryAsFile : public DosFiles, public ::testing::WithParamInterface<DirectoryOpen> {};

TEST_P(DirectoryAsFile, IsRefusedWithAccessDenied) {
  fs::create_directory("veska.cfg");
  FileHandle h = GetParam().create ? FileCreate("veska.cfg") : FileOpen("veska.cfg", GetParam().access);
  EXPECT_EQ(h, NoFile);
  EXPECT_EQ(TakeIoStatus(), IoError::AccessDenied);
  // Matters most for the creating case: a refused create must not have replaced or removed the
  // directory.
  EXPECT_TRUE(fs::is_directory("veska.cfg"));
}

INSTANTIATE_TEST_SUITE_P(Opens, DirectoryAsFile,
                         ::testing::Values(DirectoryOpen{"ForReading", false, FileAccess::ReadOnly},
                                           DirectoryOpen{"ForWriting", false, FileAccess::WriteOnly},
                                           DirectoryOpen{"ForReadingAndWriting", false, FileAccess::ReadWrite},
                                           DirectoryOpen{"Creating", true, FileAccess::ReadWrite}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- File not found and path not found --------------------------------------------------

struct MissingCase {
  const char* name;
  const char* path;
  bool create;
  // What TakeIoStatus must give after the refused call.
  uint16_t error;
};
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class MissingName : public DosFiles, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingName, GivesFileOrPathNotFoundAsDosDoes) {
  const MissingCase& c = GetParam();
  // Written for every case, though just CreateUnderAFile needs it: there a path component exists
  // but is a file, which counts as a missing path, not a missing file.
  WriteHostFile("plain", "not a directory");
  FileHandle h = c.create ? FileCreate(c.path) : FileOpen(c.path, FileAccess::ReadWrite);
  EXPECT_EQ(h, NoFile);
  EXPECT_EQ(TakeIoStatus(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Names, MissingName,
    ::testing::Values(MissingCase{"OpenMissingFile", "veska.log", false, IoError::FileNotFound},
                      MissingCase{"OpenInMissingDirectory", "gone/veska.log", false, IoError::PathNotFound},
                      MissingCase{"CreateInMissingDirectory", "gone/veska.log", true, IoError::PathNotFound},
                      MissingCase{"CreateUnderAFile", "plain/veska.log", true, IoError::PathNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DosFiles, CreatingInACurrentDirectoryThatWasRemovedIsPathNotFound) {
  fs::create_directory("here");
  fs::current_path("here");
  // POSIX lets a process remove its own current directory. Relative names then have no directory
  // to resolve in: opening a bare name still reports a missing file, while creating one reports a
  // missing path.
  fs::remove(fs::current_path());
  EXPECT_EQ(FileOpen("veska.log", FileAccess::ReadWrite), NoFile);
  EXPECT_EQ(TakeIoStatus(), IoError::FileNotFound);
  EXPECT_EQ(FileCreate("veska.log"), NoFile);
  EXPECT_EQ(TakeIoStatus(), IoError::PathNotFound);
  // Without this the process would stay in a directory that no longer exists, and TearDown and
  // later tests would run from there.
  fs::current_path(scratch_->Path());
}

// ---- Files beyond DOS positions ----------------------------------------------------------

// A sparse file of `size` bytes with text at its start (a mark within the first 128 bytes,
// where a position cut to 32 bits lands) and at its end.
std::string MakeLargeFile(const char* name, uint64_t size) {
  // 34 bytes of log line, 60 of filler, then the 1Ah mark at offset 94 and four bytes more, 99 in
  // all. A size of 4 GiB + 100 cut to 32 bits is 100, just past this text, so a wrapped position
  // would land close to it.
  std::string head = std::string("12345 - Mo,04.03.24 09:07 -> old\r\n") + std::string(60, 'h') + "\x1A" + "rest";
  std::string tail = "54321 - Mo,04.03.24 09:08 -> last\r\n";
  int fd = ::open(name, O_RDWR | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  // Ends exactly at `size`, which sets the file's length; the gap after the head stays a hole and
  // takes no disk space. EXPECT is used throughout because GoogleTest's ASSERT macros need a
  // function returning void.
  EXPECT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())),
            static_cast<ssize_t>(tail.size()));
  ::close(fd);
  return head;
}

std::string HeadOf(const char* name, size_t count) {
  std::string bytes(count, '\0');
  int fd = ::open(name, O_RDONLY);
  ssize_t n = ::pread(fd, bytes.data(), count, 0);
  ::close(fd);
  // A failed open or read gives an empty string, so the caller's comparison with the head fails
  // instead of passing on zero bytes.
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

class LargeFile : public DosFiles, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(LargeFile, SeekToItsEndIsRefusedAndThePositionStays) {
  const std::string head = MakeLargeFile("big.log", GetParam());
  FileHandle h = FileOpen("big.log", FileAccess::ReadWrite);
  // Opening succeeds whatever the size; the refusal comes with the first operation that needs the
  // file's end or changes the file.
  ASSERT_EQ(TakeIoStatus(), 0);
  uint8_t first[5];
  ASSERT_EQ(FileRead(h, first, sizeof first), sizeof first);
  FileSeek(h, 0, SeekOrigin::End);
  EXPECT_EQ(TakeIoStatus(), IoError::DiskWriteError);
  uint8_t next[3];
  ASSERT_EQ(FileRead(h, next, sizeof next), sizeof next);
  // The first read took "12345", so an unmoved position gives " - " here.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(next), sizeof next), head.substr(sizeof first, sizeof next));
  FileClose(h);
  EXPECT_EQ(TakeIoStatus(), 0);
}

TEST_P(LargeFile, IsNeitherCutNorWrittenButLeftAsItWas) {
  const std::string head = MakeLargeFile("big.log", GetParam());
  FileHandle h = FileOpen("big.log", FileAccess::ReadWrite);
  ASSERT_EQ(TakeIoStatus(), 0);
  FileSeek(h, 10, SeekOrigin::Start);
  EXPECT_EQ(TakeIoStatus(), 0) << "a position near the start is still reached";
  // A write of zero bytes cuts the file at the current position, as in DOS. Here it would leave 10
  // bytes of the file if it were let through.
  FileWrite(h, nullptr, 0);
  EXPECT_EQ(TakeIoStatus(), IoError::DiskWriteError);
  const uint8_t text[] = "new";
  EXPECT_EQ(FileWrite(h, text, 3), 0);
  EXPECT_EQ(TakeIoStatus(), IoError::DiskWriteError);
  FileClose(h);
  // Takes whatever status the close left, unchecked; what counts is the file on the host.
  TakeIoStatus();
  EXPECT_EQ(fs::file_size("big.log"), GetParam());
  EXPECT_EQ(HeadOf("big.log", head.size()), head);
}

TEST_P(LargeFile, AppendingALogLineFailsAndLeavesTheLogAsItWas) {
  const std::string head = MakeLargeFile("veska.log", GetParam());
  TextFile log;
  TextOpenAppend(log, "veska.log");
  TextWriteText(log, MakeText("12345 - Mo,04.03.24 09:09 -> new"));
  TextWriteLineEnd(log);
  TextClose(log);
  // One check after the whole sequence: the append has to fail somewhere, but which step reports
  // it is left open.
  EXPECT_NE(TakeIoStatus(), 0);
  EXPECT_EQ(fs::file_size("veska.log"), GetParam());
  EXPECT_EQ(HeadOf("veska.log", head.size()), head);
}

// 2 GiB itself, beyond it to where a 32-bit position turns negative, and past 4 GiB where
// it wraps to a small positive one.
INSTANTIATE_TEST_SUITE_P(Sizes, LargeFile,
                         ::testing::Values(LargestDosPosition + 1, 3 * GiB, 4 * GiB + 100),
                         [](const auto& info) { return std::to_string(info.param); });

TEST_F(DosFiles, AFileJustWithinDosPositionsIsReachedToItsEnd) {
  MakeLargeFile("big.log", LargestDosPosition);
  FileHandle h = FileOpen("big.log", FileAccess::ReadWrite);
  EXPECT_EQ(FileSeek(h, 0, SeekOrigin::End), static_cast<int32_t>(LargestDosPosition));
  EXPECT_EQ(TakeIoStatus(), 0);
  FileWrite(h, nullptr, 0);
  EXPECT_EQ(TakeIoStatus(), 0) << "cutting at the end changes nothing";
  const uint8_t one[] = "x";
  // The size would become 2147483648, one more than a position can reach.
  FileWrite(h, one, 1);
  EXPECT_EQ(TakeIoStatus(), IoError::DiskWriteError) << "the file would outgrow DOS positions";
  FileClose(h);
  TakeIoStatus();
  EXPECT_EQ(fs::file_size("big.log"), LargestDosPosition);
}

// ---- The program on such files -----------------------------------------------------------

constexpr uint8_t PathNotFoundExit = 3;

// Receives the call 12345 from a recording in the current directory; returns the exit code.
int ReceiveOneCall() {
  std::string command = MakeCalls() + " calls.wav 22050 0 +0.3 12345 +1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  pc::MachineOptions options;
  options.captureConsole = true;
  options.audioPath = "calls.wav";
  // Fixes the log's time stamp: 4 March 2024 is a Monday, hence "Mo,04.03.24 09:07" in the
  // expected line.
  options.startTime = pc::CivilTime{2024, 3, 4, 9, 7, 0};
  // The recording must exist by now, since the machine opens it at power-on.
  pc::PowerOn(options, {"$3f8,4"});
  return pc::RunProgram(ProgramMain);
}

TEST_F(DosFiles, ADirectoryAsConfigurationIsAMissingOneAndEveryCallIsLogged) {
  fs::create_directory("veska.cfg");
  EXPECT_EQ(ReceiveOneCall(), 0) << pc::ConsoleBytes();
  EXPECT_NE(pc::ConsoleBytes().find("\r\n\aConf-File fehlt !\r\n"), std::string::npos) << pc::ConsoleBytes();
  // Compares the whole file, so a second line would fail too. Nothing follows the arrow, as no
  // configuration was read.
  EXPECT_EQ(ReadHostFile("veska.log"), "12345 - Mo,04.03.24 09:07 -> \r\n");
}

TEST_F(DosFiles, ALogInARemovedDirectoryStopsWithPathNotFound) {
  std::string command = MakeCalls() + " calls.wav 22050 0 +0.3 12345 +1";
  fs::create_directory("here");
  fs::current_path("here");
  ASSERT_EQ(std::system(command.c_str()), 0);
  pc::MachineOptions options;
  options.captureConsole = true;
  options.audioPath = "calls.wav";
  pc::PowerOn(options, {"$3f8,4"});
  fs::remove("calls.wav");  // the machine holds it open
  // fs::remove deletes a directory only when it is empty, so the recording had to go first, and
  // the machine had to be on before that.
  fs::remove(fs::current_path());
  EXPECT_EQ(pc::RunProgram(ProgramMain), PathNotFoundExit);
  fs::current_path(scratch_->Path());
}

}  // namespace
