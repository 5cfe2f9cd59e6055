/*
 * Folds the many errno values of the host into the few DOS I/O errors by a fixed switch.
 */
#include "pc/dos/dos_errors.h"

#include <cerrno>

#include "platform/platform.h"

namespace pc {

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
    // Only an errno not listed above depends on the direction: EIO gives DiskWriteError when
    // writing, otherwise DiskReadError.
    default: return writing ? IoError::DiskWriteError : IoError::DiskReadError;
  }
}

}  // namespace pc
