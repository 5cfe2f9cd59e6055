#include "dos/io_status.h"

#include "dos/critical_error.h"
#include "dos/runtime_symbols.h"
#include "platform/platform.h"

namespace {
uint16_t ioStatus;
}

void FailIo(uint16_t error) {
  if (ioStatus == 0) ioStatus = error;
}

uint16_t TakeIoStatus() {
  uint16_t status = ioStatus;
  ioStatus = 0;
  return status;
}

void BeginDosIo() { CriticalErrorSeen = 0; }

void EndDosIo(const DosResult& result) {
  // A critical error that was failed, or ignored where DOS allowed no fail.
  if (CriticalErrorSeen && (!result.carry || result.ax == CriticalError::FailedByHandler)) {
    FailIo(CriticalErrorNumber(CriticalErrorKind, CriticalErrorCode, CriticalDeviceAttributes));
    return;
  }
  if (result.carry) FailIo(result.ax);
}
