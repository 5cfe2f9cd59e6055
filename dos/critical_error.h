#pragma once
// What a critical error (INT 24h) that was answered with "fail" reports as the DOS I/O
// error number: the same numbers as a failing file or printer gives on the host.
#include <cstdint>

#include "platform/platform.h"

namespace CriticalError {
constexpr uint8_t Writing = 0x01;        // AH bit 0: the failed access was a write
constexpr uint8_t NotDiskArea = 0x80;    // AH bit 7: not a disk's data (a device, or a bad FAT)
constexpr uint16_t CharacterDevice = 0x8000;  // device header attribute bit 15
constexpr uint8_t WriteProtected = 0x00; // DI's low byte
constexpr uint16_t FailedByHandler = 0x53;  // the DOS error of a call whose critical error failed
}  // namespace CriticalError

constexpr uint16_t CriticalErrorNumber(uint8_t kind, uint8_t code, uint16_t deviceAttributes) {
  bool writing = (kind & CriticalError::Writing) != 0;
  if ((kind & CriticalError::NotDiskArea) != 0 && (deviceAttributes & CriticalError::CharacterDevice) != 0)
    return writing ? IoError::DeviceWriteFault : IoError::DeviceReadFault;
  if (code == CriticalError::WriteProtected) return IoError::AccessDenied;
  return writing ? IoError::DiskWriteError : IoError::DiskReadError;
}
