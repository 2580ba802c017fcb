#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/errors.h"
#include "platform/file_handles.h"
#include "platform/path_lookup.h"

namespace kestrel::platform {
namespace {

using file_io::Fd;
using file_io::Locate;
using file_io::Lookup;
using file_io::Normalize;
using file_io::ThrowMissing;

// Opens an existing file, never a directory.
int OpenExisting(std::string_view given, int flags, std::string* path) {
  Lookup lookup = Locate(Normalize(given));
  const std::string subject(given);
  const std::string what = "open " + subject;
  if (!lookup.found) ThrowMissing(lookup, what, subject);
  // O_NONBLOCK: the open of a FIFO must not wait for a writer before it can be refused.
  int fd = ::open(lookup.path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) ThrowErrno(errno, what, subject);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    ThrowErrno(err, what, subject);
  }
  // Only regular files: a device such as /dev/zero would be one endless line, a FIFO a wait
  // for ever.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw DoorFailure(error::kPathFileAccessError, what + ": not a regular file", subject);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *path = lookup.path;
  return fd;
}

}  // namespace

std::optional<std::string> SystemFiles::Resolve(std::string_view path) const {
  Lookup lookup = Locate(Normalize(path));
  if (!lookup.found) return std::nullopt;
  return lookup.path;
}

bool SystemFiles::CanOpen(std::string_view path) const {
  std::optional<std::string> resolved = Resolve(path);
  if (!resolved) return false;
  // O_NONBLOCK: a FIFO must not hang the check. Only regular files count, as OpenText and
  // OpenBinary open nothing else.
  Fd fd(::open(resolved->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  return fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SystemFiles::IsRegularFile(std::string_view path) const {
  std::optional<std::string> resolved = Resolve(path);
  struct stat st {};
  return resolved && ::stat(resolved->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::unique_ptr<TextReader> SystemFiles::OpenText(std::string_view path) const {
  std::string resolved;
  int fd = OpenExisting(path, O_RDONLY, &resolved);
  return file_io::TextReaderOn(fd, resolved);
}

std::unique_ptr<BinaryFile> SystemFiles::OpenBinary(std::string_view path, bool writable) const {
  std::string resolved;
  int fd = OpenExisting(path, writable ? O_RDWR : O_RDONLY, &resolved);
  return file_io::BinaryFileOn(fd, resolved);
}

void SystemFiles::Append(std::string_view path, std::string_view bytes) const {
  Lookup target = file_io::WriteTarget(path);
  const std::string& subject = target.path;
  const std::string what = "append " + subject;
  if (!target.directory_found) ThrowMissing(target, what, subject);
  // A shared log: never through a link planted at its name, never waiting on a FIFO, and only
  // into a regular file.
  Fd fd(::open(target.path.c_str(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (fd.get() < 0 && errno == ELOOP) {
    throw DoorFailure(error::kPathFileAccessError, what + ": a link", subject);
  }
  if (fd.get() < 0) ThrowErrno(errno, what, subject);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) ThrowErrno(errno, what, subject);
  if (!S_ISREG(st.st_mode)) {
    throw DoorFailure(error::kPathFileAccessError, what + ": not a regular file", subject);
  }
  // One write: O_APPEND places it whole at the end, so nodes sharing the file never interleave.
  ssize_t n;
  do {
    n = ::write(fd.get(), bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) ThrowErrno(errno, what, subject);
  if (static_cast<size_t>(n) != bytes.size()) {
    throw DoorFailure(error::kDiskFull, what + ": short write", subject);
  }
  fd.Close(what, subject);
}

// Made in held_file.cpp, beside the write-back it serves.
std::unique_ptr<HeldFile> SystemFiles::Hold(std::string_view path) const {
  return file_io::HoldFile(path);
}

void SystemFiles::Remove(std::string_view path) const {
  Lookup lookup = Locate(Normalize(path));
  const std::string subject(path);
  const std::string what = "remove " + subject;
  if (!lookup.found) ThrowMissing(lookup, what, subject);
  if (::unlink(lookup.path.c_str()) != 0) ThrowErrno(errno, what, subject);
}

std::vector<DirectoryEntry> SystemFiles::List(std::string_view directory) const {
  Lookup lookup = Locate(Normalize(directory));
  const std::string subject(directory);
  const std::string what = "list " + subject;
  if (!lookup.found) throw DoorFailure(error::kPathNotFound, what + ": path not found", subject);
  DIR* d = ::opendir(lookup.path.c_str());
  if (d == nullptr) ThrowErrno(errno, what, subject);
  std::vector<DirectoryEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) break;
    struct stat st {};
    // fstatat follows links, so a link to a regular file counts and a dangling one does not.
    if (::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) {
      entries.push_back({e->d_name, static_cast<int64_t>(st.st_mtim.tv_sec)});
    }
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) ThrowErrno(err, what, subject);
  return entries;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string WriteRefusal(const std::string& path) {
  if (::access(path.c_str(), W_OK) == 0) return {};
  return std::strerror(errno);
}

}  // namespace kestrel::platform
