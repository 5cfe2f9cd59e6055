/*
 * Reduces the host's many errno values to the few I/O error numbers DOS knows, and puts those
 * numbers into words for messages. Several errno values share one DOS number, so the exact host
 * cause cannot be recovered afterwards. Neither function keeps state.
 */
#include "pc/dos/dos_errors.h"

#include <cerrno>

#include "platform/platform.h"

namespace pc {

// Only the default case looks at `writing`: EIO becomes DiskWriteError or DiskReadError by it,
// while EBADF is InvalidHandle either way. Zero also lands there, so call this only after a
// failure.
uint16_t DosErrorOf(int hostErrno, bool writing) {
  switch (hostErrno) {
    case ENOENT: return IoError::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return IoError::PathNotFound;
    case EMFILE:
    case ENFILE: return IoError::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EEXIST: return IoError::AccessDenied;
    case EBADF: return IoError::InvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EPIPE: return IoError::DiskWriteError;
    default: return writing ? IoError::DiskWriteError : IoError::DiskReadError;
  }
}

// The texts are string literals, so the caller never frees them.
const char* DosErrorMeaning(uint16_t error) {
  switch (error) {
    case IoError::FileNotFound: return "file not found";
    case IoError::PathNotFound: return "path not found";
    case IoError::TooManyOpenFiles: return "too many open files";
    case IoError::AccessDenied: return "access denied";
    case IoError::InvalidHandle: return "invalid handle";
    case IoError::DiskReadError: return "disk read error";
    case IoError::DiskWriteError: return "disk write error";
    case IoError::FileNotOpen: return "file not open";
    case IoError::DeviceWriteFault: return "device write fault";
    case IoError::DeviceReadFault: return "device read fault";
    case IoError::HardwareFailure: return "hardware failure";
    default: return "unknown error";
  }
}

}  // namespace pc
