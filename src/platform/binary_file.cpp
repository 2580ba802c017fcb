#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/errors.h"
#include "platform/file_handles.h"

namespace kestrel::platform {
namespace {

using file_io::Fd;
using file_io::kReadBuffer;

class FileBinary final : public BinaryFile {
 public:
  FileBinary(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int64_t Size() override {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) ThrowErrno(errno, "stat " + path_, path_);
    return st.st_size;
  }

  void ReadInto(int64_t offset, size_t length, std::string& out) override {
    CheckOffset(offset);
    out.clear();
    // Grown as the file gives bytes, so a large `length` costs no more than the file holds.
    while (out.size() < length) {
      size_t old = out.size();
      size_t step = std::min(length - old, kReadBuffer);
      out.resize(old + step);
      ssize_t n = ::pread(fd_.get(), out.data() + old, step, offset + static_cast<int64_t>(old));
      if (n < 0) {
        int err = errno;
        out.resize(old);
        if (err == EINTR) continue;
        ThrowErrno(err, "read " + path_, path_);
      }
      out.resize(old + static_cast<size_t>(n));
      if (n == 0) break;
    }
  }

  std::string ReadExactlyAt(int64_t offset, size_t length) override {
    std::string out = ReadAt(offset, length);
    if (out.size() < length) {
      throw DoorFailure(error::kInputPastEnd, "read " + path_ + ": input past end", path_);
    }
    return out;
  }

  void WriteAt(int64_t offset, std::string_view bytes) override {
    CheckOffset(offset);
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done,
                           offset + static_cast<int64_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowErrno(errno, "write " + path_, path_);
      done += static_cast<size_t>(n);
    }
  }

 private:
  void CheckOffset(int64_t offset) const {
    if (offset < 0) {
      throw DoorFailure(error::kBadRecordNumber, path_ + ": bad record number", path_);
    }
  }

  Fd fd_;
  std::string path_;
};

}  // namespace

std::unique_ptr<BinaryFile> file_io::BinaryFileOn(int fd, std::string path) {
  return std::make_unique<FileBinary>(fd, std::move(path));
}

}  // namespace kestrel::platform
