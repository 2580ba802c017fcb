// Run-time failures carry the door's error number (the error trap's table: 53 file not found,
// 61 disk full, 62 input past end, 70 permission denied, 76 path not found, 6 overflow,
// 57 device I/O error, ...). The errno mapping lives here and nowhere else.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kestrel::platform {

namespace error {
inline constexpr int16_t kIllegalFunctionCall = 5;
inline constexpr int16_t kOverflow = 6;
inline constexpr int16_t kOutOfMemory = 7;
inline constexpr int16_t kDeviceTimeout = 24;
inline constexpr int16_t kBadFileNumber = 52;
inline constexpr int16_t kFileNotFound = 53;
inline constexpr int16_t kDeviceIoError = 57;
inline constexpr int16_t kFileAlreadyExists = 58;
inline constexpr int16_t kDiskFull = 61;
inline constexpr int16_t kInputPastEnd = 62;
inline constexpr int16_t kBadRecordNumber = 63;
inline constexpr int16_t kBadFileName = 64;
inline constexpr int16_t kDeviceUnavailable = 68;
inline constexpr int16_t kPermissionDenied = 70;
inline constexpr int16_t kPathFileAccessError = 75;
inline constexpr int16_t kPathNotFound = 76;
}  // namespace error

// A run-time failure: what the door's failure handlers catch and hand to the error trap.
// `subject` is the file or device concerned, when there is one, as the door named it.
class DoorFailure : public std::runtime_error {
 public:
  DoorFailure(int16_t error_number, const std::string& what, std::string subject = {})
      : std::runtime_error(what), error_number_(error_number), subject_(std::move(subject)) {}
  int16_t ErrorNumber() const { return error_number_; }
  const std::string& Subject() const { return subject_; }

 private:
  int16_t error_number_;
  std::string subject_;
};

// The door's error number for an errno value.
int16_t ErrorNumberFromErrno(int err);

// Throws DoorFailure for errno `err`; `what` names the operation and its object, `subject` the
// file or device concerned.
[[noreturn]] void ThrowErrno(int err, const std::string& what, const std::string& subject = {});

}  // namespace kestrel::platform
