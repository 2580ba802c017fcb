// What SystemFiles hands out over an open file, each made in its own file: the text reader
// (text_reader.cpp), the binary file (binary_file.cpp) and the held file (held_file.cpp); and
// the owned descriptor they all keep.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/files.h"

namespace kestrel::platform::file_io {

// Bytes read at a time, by text and binary files alike.
inline constexpr size_t kReadBuffer = kTextBlock;

// A descriptor closed once, whichever way its owner leaves.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // No longer this object's to close.
  void Release() { fd_ = -1; }
  // Closes now and reports the error: a delayed write error on close is still a failed write.
  void Close(const std::string& what, const std::string& subject) {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) ThrowErrno(errno, what, subject);
  }

 private:
  int fd_;
};

// Each takes `fd` (an open regular file) over; `path` names it in errors.
std::unique_ptr<TextReader> TextReaderOn(int fd, std::string path);
std::unique_ptr<BinaryFile> BinaryFileOn(int fd, std::string path);

// Files::Hold: an existing regular file, held as it is now.
std::unique_ptr<HeldFile> HoldFile(std::string_view path);

}  // namespace kestrel::platform::file_io
