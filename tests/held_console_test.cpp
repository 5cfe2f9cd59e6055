// Which standard outputs take the console's bytes in blocks: a pipe, a file, /dev/null;
// not another device, where a write can fail (/dev/full), nor a terminal.
#include "pc/host/held_console.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "tests/support/host_files.h"

namespace {

// Standard output, for the test, on `fd`.
bool HoldsWithStandardOutputOn(int fd) {
  const int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  const bool holds = pc::StandardOutputHoldsBytes();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  return holds;
}

TEST(HeldConsoleSink, APipeAFileAndTheNullDeviceHoldAnyOtherDeviceDoesNot) {
  testing_support::ScratchDirectory dir("veska-held-sink");
  struct Case {
    const char* path;
    bool holds;
  };
  for (const Case& c : {Case{"/dev/null", true}, Case{"/dev/full", false}, Case{"/dev/zero", false},
                        Case{"console.bin", true}}) {
    const int fd = open(c.path, O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << c.path;
    EXPECT_EQ(HoldsWithStandardOutputOn(fd), c.holds) << c.path;
    close(fd);
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_TRUE(HoldsWithStandardOutputOn(fds[1]));
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
