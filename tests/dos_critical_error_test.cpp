// The DOS program's answer to a critical error (INT 24h) is "fail"; the DOS I/O error
// number it then reports is the one the host build gives for the same failure.
#include <gtest/gtest.h>

#include "dos/critical_error.h"

namespace {

struct Case {
  const char* what;
  uint8_t kind;               // INT 24h's AH
  uint8_t code;               // DI's low byte
  uint16_t deviceAttributes;  // the device header's attribute word
  uint16_t number;
};

const Case Cases[] = {
    {"printer not ready, writing", 0x81, 0x02, 0x8000, IoError::DeviceWriteFault},
    {"printer out of paper", 0x81, 0x09, 0x8000, IoError::DeviceWriteFault},
    {"printer write fault", 0x81, 0x0A, 0x8000, IoError::DeviceWriteFault},
    {"character device, reading", 0x80, 0x0B, 0x8000, IoError::DeviceReadFault},
    {"write-protected disk", 0x01, 0x00, 0x0000, IoError::AccessDenied},
    {"disk not ready, writing", 0x01, 0x02, 0x0000, IoError::DiskWriteError},
    {"sector not found, reading", 0x00, 0x08, 0x0000, IoError::DiskReadError},
    {"damaged FAT of a disk, reading", 0x80, 0x0C, 0x0000, IoError::DiskReadError},
    {"damaged FAT of a disk, writing", 0x81, 0x0C, 0x0000, IoError::DiskWriteError},
};

TEST(DosCriticalError, AFailedCriticalErrorReportsTheHostBuildsNumber) {
  for (const Case& c : Cases)
    EXPECT_EQ(CriticalErrorNumber(c.kind, c.code, c.deviceAttributes), c.number) << c.what;
}

}  // namespace
