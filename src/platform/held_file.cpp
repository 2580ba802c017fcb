#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <random>

#include "platform/errors.h"
#include "platform/file_handles.h"
#include "platform/path_lookup.h"

namespace kestrel::platform::file_io {
namespace {

void WriteAll(int fd, std::string_view bytes, const std::string& what, const std::string& subject) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowErrno(errno, what, subject);
    done += static_cast<size_t>(n);
  }
}

// The part of a file's name its new files' names keep.
std::string TemporaryBase(const std::string& name) {
  return name.substr(0, 200);
}

// A name no other writer picks, ".NAME.PID.XXXXXXXX": a clash (EEXIST) tries the next one.
std::string TemporaryName(const std::string& name, std::random_device& random) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%d.%08x", static_cast<int>(::getpid()), random());
  // Appended, not summed: GCC 12's optimiser warns of overlap in a chain of string sums.
  std::string temp(1, '.');
  return temp.append(TemporaryBase(name)).append(suffix);
}

// The process that made `name`, when it is exactly a name TemporaryName gives after `prefix`
// (".NAME."); else 0.
pid_t TemporaryOwner(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return 0;
  name.remove_prefix(prefix.size());
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 9 || name[0] == '0') return 0;
  if (name.size() - dot - 1 != 8) return 0;
  pid_t pid = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i < dot && (c < '0' || c > '9')) return 0;
    if (i > dot && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
    if (i < dot) pid = pid * 10 + (c - '0');
  }
  return pid;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The board's user can still reach a file whose owner is now the door's user: it is in the
// file's group, and the group may read and write all that the owner could.
bool OwnerKeepsAccessThroughGroup(const struct stat& st) {
  const mode_t owner = (st.st_mode >> 6) & 06;
  const mode_t by_group = (st.st_mode >> 3) & 06;
  if ((by_group & owner) != owner) return false;
  const passwd* user = ::getpwuid(st.st_uid);
  if (user == nullptr) return false;
  if (user->pw_gid == st.st_gid) return true;
  const std::string name = user->pw_name;
  const struct group* members = ::getgrgid(st.st_gid);
  if (members == nullptr) return false;
  for (char** member = members->gr_mem; *member != nullptr; ++member) {
    if (name == *member) return true;
  }
  return false;
}

// Links followed at a name before it is taken for a loop, as the kernel's own limit.
constexpr int kMostLinks = 40;

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the link open at `fd` (O_PATH) names.
std::string LinkText(int fd, const struct stat& st, const std::string& what,
                     const std::string& subject) {
  std::string text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + PATH_MAX, '\0');
  const ssize_t n = ::readlinkat(fd, "", text.data(), text.size());
  if (n < 0) ThrowErrno(errno, what, subject);
  if (static_cast<size_t>(n) == text.size()) ThrowErrno(ENAMETOOLONG, what, subject);
  text.resize(static_cast<size_t>(n));
  return text;
}

class HeldSystemFile final : public HeldFile {
 public:
  HeldSystemFile(std::string path, int directory, std::string name, const struct stat& st)
      : path_(std::move(path)), directory_(directory), name_(std::move(name)), held_(st) {}
  ~HeldSystemFile() override { ::close(directory_); }
  HeldSystemFile(const HeldSystemFile&) = delete;
  HeldSystemFile& operator=(const HeldSystemFile&) = delete;

  const std::string& path() const override { return path_; }

  std::unique_ptr<TextReader> OpenText() const override {
    return TextReaderOn(Open(O_RDONLY, "open " + path_), path_);
  }

  std::unique_ptr<BinaryFile> OpenBinary(bool writable) const override {
    return BinaryFileOn(Open(writable ? O_RDWR : O_RDONLY, "open " + path_), path_);
  }

  void Replace(std::string_view contents) const override {
    const std::string what = "replace " + path_;
    const struct stat original = Check(what);
    std::random_device random;
    std::string temp;  // the new file's name; empty while it has none
    const int raw = OpenNew(temp, random);
    if (raw < 0) {
      // A shared directory the door may not write in: the file itself may still be writable.
      if (errno == EACCES || errno == EPERM) return WriteInPlace(contents, what);
      ThrowErrno(errno, what, path_);
    }
    Fd fd(raw);
    bool renamed = false;
    try {
      if (KeepsOwnership(fd.get(), original)) {
        if (::fchmod(fd.get(), original.st_mode & 07777) != 0) ThrowErrno(errno, what, path_);
        WriteAll(fd.get(), contents, what, path_);
        if (::fsync(fd.get()) != 0) ThrowErrno(errno, what, path_);
        RemoveLeftovers();
        Check(what);  // once more, just before the name is taken over
        if (temp.empty()) temp = Link(fd.get(), random, what);
        fd.Close(what, path_);
        if (::renameat(directory_, temp.c_str(), directory_, name_.c_str()) != 0) {
          ThrowErrno(errno, what, path_);
        }
        renamed = true;
      }
    } catch (...) {
      if (!temp.empty()) ::unlinkat(directory_, temp.c_str(), 0);
      throw;
    }
    if (!renamed) {
      if (!temp.empty()) ::unlinkat(directory_, temp.c_str(), 0);
      return WriteInPlace(contents, what);
    }
    // The rename itself reaches the disk only with its directory (EINVAL: a file system that
    // cannot sync one).
    if (::fsync(directory_) != 0 && errno != EINVAL) ThrowErrno(errno, what, path_);
  }

 private:
  // The new file, written unnamed: a door killed before it is whole leaves no copy of the
  // record. It is named through /proc, so without /proc, or where the file system makes no
  // unnamed files (EISDIR: a kernel that knows none), a named one; -1 and errno on a failure.
  int OpenNew(std::string& temp, std::random_device& random) const {
    if (::access("/proc/self/fd", X_OK) == 0) {
      const int fd = ::openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
      if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    }
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
      temp = TemporaryName(name_, random);
      // 0600 until it takes the original's mode: nobody else reads it half written.
      fd = ::openat(directory_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) temp.clear();
    return fd;
  }

  // The unnamed file at `fd` named, at the last moment before the rename; the name.
  std::string Link(int fd, std::random_device& random, const std::string& what) const {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string temp = TemporaryName(name_, random);
      if (::linkat(AT_FDCWD, self.c_str(), directory_, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return temp;
      }
      if (errno != EEXIST) break;
    }
    ThrowErrno(errno, what, path_);
  }

  // A door killed between naming its new file and the rename leaves that name behind: the
  // names of this file's new files whose door is gone are removed, nothing else. ESRCH only:
  // another user's live process answers EPERM.
  void RemoveLeftovers() const {
    const int fd = ::openat(directory_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      return;
    }
    std::string prefix(1, '.');
    prefix.append(TemporaryBase(name_)).append(1, '.');
    while (const dirent* entry = ::readdir(dir)) {
      const pid_t pid = TemporaryOwner(entry->d_name, prefix);
      struct stat st {};
      if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
      if (::fstatat(directory_, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(st.st_mode)) {
        ::unlinkat(directory_, entry->d_name, 0);
      }
    }
    ::closedir(dir);
  }

  // The file as it is now, when both the path and the name in the held directory still lead to
  // the held file (and no link at the name); else nothing is touched.
  struct stat Check(const std::string& what) const {
    Lookup lookup = Locate(Normalize(path_));
    if (!lookup.found) ThrowMissing(lookup, what, path_);
    struct stat by_path {};
    struct stat by_name {};
    if (::stat(lookup.path.c_str(), &by_path) != 0) ThrowErrno(errno, what, path_);
    if (::fstatat(directory_, name_.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) != 0) {
      ThrowErrno(errno, what, path_);
    }
    if (!S_ISREG(by_name.st_mode) || !SameFile(by_name, held_) || !SameFile(by_path, held_)) {
      throw DoorFailure(error::kPathFileAccessError,
                        what + ": the name no longer leads to the file read at the start", path_);
    }
    return by_name;
  }

  int Open(int flags, const std::string& what) const {
    Check(what);
    // O_NONBLOCK: a FIFO put at the name must not hold the open; it is refused below.
    const int fd = ::openat(directory_, name_.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ELOOP) {
      throw DoorFailure(error::kPathFileAccessError, what + ": a link", path_);
    }
    if (fd < 0) ThrowErrno(errno, what, path_);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !SameFile(st, held_)) {
      ::close(fd);
      throw DoorFailure(error::kPathFileAccessError,
                        what + ": the name no longer leads to the file read at the start", path_);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }

  // The new file takes the original's owner and group, or its group only when the board's user
  // keeps its access through that group; false when neither holds.
  static bool KeepsOwnership(int fd, const struct stat& original) {
    if (::fchown(fd, original.st_uid, original.st_gid) == 0) return true;
    return ::fchown(fd, static_cast<uid_t>(-1), original.st_gid) == 0 &&
           OwnerKeepsAccessThroughGroup(original);
  }

  // Over the file itself, so the file's owner, group and mode stay as the board set them. The
  // room is reserved before the first byte changes, so a full disk fails with the file as it
  // was; a write that fails anyway puts the old bytes back. The new bytes go in one write from
  // the start: killed before it the file is the old one, after it the new one, and a shorter
  // file is padded with blanks to the old length until the cut, never showing the old tail.
  void WriteInPlace(std::string_view contents, const std::string& what) const {
    Fd fd(Open(O_RDWR, what));
    const std::string old = ReadAll(fd.get(), what);
    std::string padded;
    std::string_view image = contents;
    if (contents.size() < old.size()) {
      padded.reserve(old.size());
      padded.assign(contents);
      padded.append(old.size() - contents.size(), ' ');
      image = padded;
    }
    Reserve(fd.get(), image.size(), what);
    int failed = WriteFromStart(fd.get(), image);
    if (failed == 0 && ::ftruncate(fd.get(), static_cast<off_t>(contents.size())) != 0) {
      failed = errno;
    }
    if (failed == 0 && ::fsync(fd.get()) != 0) failed = errno;
    if (failed != 0) {
      PutBack(fd.get(), old);
      ThrowErrno(failed, what, path_);
    }
    fd.Close(what, path_);
  }

  std::string ReadAll(int fd, const std::string& what) const {
    std::string bytes;
    for (;;) {
      const size_t at = bytes.size();
      bytes.resize(at + kReadBuffer);
      const ssize_t n = ::pread(fd, bytes.data() + at, kReadBuffer, static_cast<off_t>(at));
      const int err = errno;
      bytes.resize(at + static_cast<size_t>(n > 0 ? n : 0));
      if (n < 0 && err == EINTR) continue;
      if (n < 0) ThrowErrno(err, what, path_);
      if (n == 0) return bytes;
    }
  }

  // Blocks for `length` bytes from the start, the file's size unchanged. A file system that
  // reserves none goes on to the write, which may still fail there.
  void Reserve(int fd, size_t length, const std::string& what) const {
    if (length == 0) return;
    int r = 0;
    do {
      r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
    } while (r != 0 && errno == EINTR);
    if (r != 0 && errno != EOPNOTSUPP && errno != ENOSYS) ThrowErrno(errno, what, path_);
  }

  // One pwrite of all of `bytes` at the start, continued only after a short write; the error
  // number of a failed write, else 0.
  static int WriteFromStart(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return EIO;
      done += static_cast<size_t>(n);
    }
    return 0;
  }

  // The old bytes and length again, as far as the disk lets: the failure reported is the one
  // that came first.
  static void PutBack(int fd, const std::string& old) {
    if (WriteFromStart(fd, old) != 0) return;
    if (::ftruncate(fd, static_cast<off_t>(old.size())) != 0) return;
    ::fsync(fd);
  }

  std::string path_;  // as the door named it: looked up again at each step
  int directory_;     // the directory the file was found in, opened when it was held
  std::string name_;  // the file's name in it
  struct stat held_;  // its device and inode then
};

}  // namespace

std::unique_ptr<HeldFile> HoldFile(std::string_view path) {
  const std::string subject(path);
  const std::string what = "open " + subject;
  Lookup lookup = Locate(Normalize(path));
  if (!lookup.found) ThrowMissing(lookup, what, subject);
  std::optional<Fd> directory;
  directory.emplace(::open(DirectoryOf(lookup.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory->get() < 0) ThrowErrno(errno, what, subject);
  std::string name = NameOf(lookup.path);
  struct stat st {};
  // A link there now is the sysop's own set-up, the file behind it the one held, when the link
  // is the door's user's or the owner's of its directory, as the kernel's protected links are: a
  // link another user put where others may write would aim the write-back at the door's files.
  // Each link is read through a descriptor of its own, so the one checked is the one followed.
  for (int links = 0;; ++links) {
    if (name.empty() || name == "." || name == "..") ThrowErrno(EISDIR, what, subject);
    Fd at(::openat(directory->get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (at.get() < 0 || ::fstat(at.get(), &st) != 0) ThrowErrno(errno, what, subject);
    if (!S_ISLNK(st.st_mode)) break;
    if (links == kMostLinks) ThrowErrno(ELOOP, what, subject);
    struct stat holder {};
    if (::fstat(directory->get(), &holder) != 0) ThrowErrno(errno, what, subject);
    if (st.st_uid != ::geteuid() && st.st_uid != holder.st_uid) {
      throw DoorFailure(error::kPathFileAccessError, what + ": a link of another user", subject);
    }
    const std::string to = LinkText(at.get(), st, what, subject);
    const int next =
        ::openat(directory->get(), DirectoryOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) ThrowErrno(errno, what, subject);
    directory.emplace(next);
    name = NameOf(to);
  }
  if (S_ISDIR(st.st_mode)) ThrowErrno(EISDIR, what, subject);
  if (!S_ISREG(st.st_mode)) {
    throw DoorFailure(error::kPathFileAccessError, what + ": not a regular file", subject);
  }
  auto held = std::make_unique<HeldSystemFile>(subject, directory->get(), name, st);
  directory->Release();
  return held;
}

}  // namespace kestrel::platform::file_io
