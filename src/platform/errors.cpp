#include "platform/errors.h"

#include <cerrno>
#include <cstring>

namespace kestrel::platform {

int16_t ErrorNumberFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return error::kFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return error::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return error::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return error::kDiskFull;
    case EEXIST:
      return error::kFileAlreadyExists;
    case ENAMETOOLONG:
      return error::kBadFileName;
    case EISDIR:
    case EMFILE:
    case ENFILE:
      return error::kPathFileAccessError;
    case EBADF:
      return error::kBadFileNumber;
    case ENOMEM:
      return error::kOutOfMemory;
    case ENXIO:
    case ENODEV:
    case EBUSY:
      return error::kDeviceUnavailable;
    case ETIMEDOUT:
      return error::kDeviceTimeout;
    case EINVAL:
      return error::kIllegalFunctionCall;
    default:
      return error::kDeviceIoError;
  }
}

void ThrowErrno(int err, const std::string& what, const std::string& subject) {
  throw DoorFailure(ErrorNumberFromErrno(err), what + ": " + std::strerror(err), subject);
}

}  // namespace kestrel::platform
