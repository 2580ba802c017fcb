#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ascii.h"
#include "platform/errors.h"

namespace kestrel::platform {
namespace {

constexpr size_t kReadBuffer = kTextBlock;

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

std::string Normalize(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The name of `name`'s entry in `dir` ("" is the current directory): the exact name when it
// exists, else the first in byte order of the names equal to it ignoring case.
std::optional<std::string> FindEntry(const std::string& dir, const std::string& name) {
  struct stat st {};
  if (::lstat(Join(dir, name).c_str(), &st) == 0) return name;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* e = ::readdir(d)) {
    std::string_view candidate = e->d_name;
    if (EqualIgnoringCase(candidate, name) && (!best || candidate < *best)) best = candidate;
  }
  ::closedir(d);
  return best;
}

struct Lookup {
  std::string path;  // on disk when found
  bool found = false;
  bool directory_found = false;  // the directory that holds the last component exists
};

Lookup Locate(const std::string& path) {
  Lookup result;
  if (path.empty()) return result;
  std::string resolved = path.front() == '/' ? "/" : "";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    bool last = path.find_first_not_of('/', end) == std::string::npos;
    start = end + 1;
    if (component.empty()) continue;
    if (component == "." || component == "..") {
      resolved = Join(resolved, component);
    } else if (auto entry = FindEntry(resolved, component)) {
      resolved = Join(resolved, *entry);
    } else {
      struct stat st {};
      // "file.txt/x" is a missing path, as the kernel's ENOTDIR says, not a missing file.
      result.directory_found = last &&
                               ::stat(resolved.empty() ? "." : resolved.c_str(), &st) == 0 &&
                               S_ISDIR(st.st_mode);
      result.path = path;
      return result;
    }
  }
  // Keep a trailing slash so that "file/" still fails as the kernel says.
  if (path.back() == '/' && resolved.back() != '/') resolved += '/';
  result.path = resolved;
  result.found = true;
  result.directory_found = true;
  return result;
}

// The path to create or replace; `directory_found` false when its directory is missing.
Lookup WriteTarget(std::string_view given) {
  std::string path = Normalize(given);
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  Lookup result;
  result.path = path;
  if (name.empty() || name == "." || name == "..") {
    Lookup whole = Locate(path);
    return whole.found ? whole : result;
  }
  std::string resolved_dir;
  if (!dir.empty()) {
    Lookup d = Locate(dir);
    if (!d.found) return result;
    resolved_dir = d.path;
  }
  result.directory_found = true;
  result.path = Join(resolved_dir, FindEntry(resolved_dir, name).value_or(name));
  return result;
}

[[noreturn]] void ThrowMissing(const Lookup& lookup, const std::string& what,
                               const std::string& subject) {
  if (lookup.directory_found) ThrowErrno(ENOENT, what, subject);
  throw DoorFailure(error::kPathNotFound, what + ": path not found", subject);
}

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

void WriteAll(int fd, std::string_view bytes, const std::string& what, const std::string& subject) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowErrno(errno, what, subject);
    done += static_cast<size_t>(n);
  }
}

// Where `needle` (two bytes or more) first starts in `text`; SIZE_MAX when nowhere. Sixteen
// places at a time are tested for the needle's first and last bytes together and only those
// that have both are compared whole, so most text is passed at vector speed.
size_t Find(std::string_view text, std::string_view needle) {
  size_t from = 0;
#if defined(__SSE2__)
  const size_t k = needle.size();
  const __m128i first = _mm_set1_epi8(needle.front());
  const __m128i last = _mm_set1_epi8(needle.back());
  for (; from + k - 1 + 16 <= text.size(); from += 16) {
    const char* at = text.data() + from;
    const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k - 1));
    auto both = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
    while (both != 0) {
      const auto bit = static_cast<size_t>(__builtin_ctz(both));
      if (std::memcmp(at + bit + 1, needle.data() + 1, k - 2) == 0) return from + bit;
      both &= both - 1;
    }
  }
#endif
  const void* at = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return at == nullptr ? SIZE_MAX : static_cast<size_t>(static_cast<const char*>(at) - text.data());
}

bool StartsWithAny(std::string_view text, std::span<const std::string_view> keys) {
  for (const std::string_view key : keys) {
    if (!key.empty() && text.starts_with(key)) return true;
  }
  return false;
}

class FileTextReader final : public TextReader {
 public:
  FileTextReader(int fd, std::string path)
      : fd_(fd), path_(std::move(path)), buffer_(kReadBuffer) {}

  // Between calls the reader stands at a line's start. From there the next line start that
  // holds a key wholly in the block is found by searching for LF + key, as grep skips through
  // text; the last line start of a block may hold a key cut by the block's end, so the block's
  // tail is kept and more read after it.
  void ForEachLineStartingWith(std::span<const std::string_view> keys,
                               const std::function<void(std::string_view)>& take) override {
    std::vector<std::string> needles;
    size_t longest = 0;
    for (const std::string_view key : keys) {
      if (key.empty()) continue;
      std::string needle(1, '\n');
      needles.push_back(needle.append(key));
      longest = std::max(longest, key.size());
    }
    if (needles.empty()) return;
    // Where each needle is next found in the block, while the block stays as it is: found at
    // an offset, or not before `end_` (kUnknown: not searched).
    constexpr size_t kUnknown = SIZE_MAX;
    std::vector<size_t> next(needles.size(), kUnknown);
    uint64_t searched_in = moves_;
    std::string line;
    while (HeadAvailable(longest)) {
      const char* block = buffer_.data();
      if (StartsWithAny({block + pos_, end_ - pos_}, keys)) {
        ReadLine(line);
        take(line);
        continue;
      }
      if (searched_in != moves_) {
        std::fill(next.begin(), next.end(), kUnknown);
        searched_in = moves_;
      }
      size_t nearest = end_;
      for (size_t i = 0; i < needles.size(); ++i) {
        if (next[i] == kUnknown || (next[i] < pos_)) {
          const size_t at = Find({block + pos_, end_ - pos_}, needles[i]);
          next[i] = at == SIZE_MAX ? end_ : pos_ + at;
        }
        nearest = std::min(nearest, next[i]);
      }
      if (nearest < end_) {
        pos_ = nearest + 1;
        continue;
      }
      const void* last_lf = ::memrchr(block + pos_, '\n', end_ - pos_);
      if (last_lf != nullptr) {
        pos_ = static_cast<size_t>(static_cast<const char*>(last_lf) - block) + 1;
      } else {
        SkipRestOfLine();  // a line longer than the block, without a key
      }
    }
  }

  bool ReadLine(std::string& line) override {
    line.clear();
    size_t seen = 0;  // bytes of this line, kept or cut
    bool ends_in_cr = false;
    for (;;) {
      if (pos_ == end_ && !Fill()) return seen > 0;
      const char* begin = buffer_.data() + pos_;
      size_t available = end_ - pos_;
      const char* lf = static_cast<const char*>(std::memchr(begin, '\n', available));
      size_t n = lf != nullptr ? static_cast<size_t>(lf - begin) : available;
      // A whole line is assigned: the copy append inlines is slow for short lines (a third of
      // the digest's time over large files).
      if (line.empty()) {
        line.assign(begin, std::min(n, kMaxTextLine));
      } else if (line.size() < kMaxTextLine) {
        line.append(begin, std::min(n, kMaxTextLine - line.size()));
      }
      if (n > 0) ends_in_cr = begin[n - 1] == '\r';
      seen += n;
      if (lf == nullptr) {
        pos_ = end_;
        continue;
      }
      pos_ += n + 1;
      // The CR of a CR LF was kept only when the line was not cut before it.
      if (ends_in_cr && seen <= kMaxTextLine) line.pop_back();
      return true;
    }
  }

 private:
  bool Fill() {
    if (eof_) return false;
    for (;;) {
      ssize_t n = ::read(fd_.get(), buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowErrno(errno, "read " + path_, path_);
      pos_ = 0;
      end_ = static_cast<size_t>(n);
      eof_ = n == 0;
      ++moves_;
      return !eof_;
    }
  }

  // True when the line at pos_ has its first `count` bytes in the block, or ends in it, or is
  // the file's last; false at the end of the file. Keeps the line's start and reads after it.
  bool HeadAvailable(size_t count) {
    for (;;) {
      const size_t have = end_ - pos_;
      if (have >= count ||
          (have > 0 && std::memchr(buffer_.data() + pos_, '\n', have) != nullptr)) {
        return true;
      }
      if (eof_) return have > 0;
      std::memmove(buffer_.data(), buffer_.data() + pos_, have);
      pos_ = 0;
      end_ = have;
      ++moves_;
      for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ThrowErrno(errno, "read " + path_, path_);
        end_ += static_cast<size_t>(n);
        eof_ = n == 0;
        break;
      }
    }
  }

  // From inside a line with no LF left in the block: past its LF, or to the end of the file.
  void SkipRestOfLine() {
    pos_ = end_;
    while (Fill()) {
      const void* lf = std::memchr(buffer_.data(), '\n', end_);
      if (lf != nullptr) {
        pos_ = static_cast<size_t>(static_cast<const char*>(lf) - buffer_.data()) + 1;
        return;
      }
      pos_ = end_;
    }
  }

  Fd fd_;
  std::string path_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  uint64_t moves_ = 0;  // how often the block's bytes were replaced or moved
};

class FileBinary final : public BinaryFile {
 public:
  FileBinary(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int64_t Size() override {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) ThrowErrno(errno, "stat " + path_, path_);
    return st.st_size;
  }

  std::string ReadAt(int64_t offset, size_t length) override {
    CheckOffset(offset);
    std::string out;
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
    return out;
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

// A name no other writer picks: O_EXCL fails on a clash and the next one is tried.
std::string TemporaryName(const std::string& target, std::random_device& random) {
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%d.%08x", static_cast<int>(::getpid()), random());
  return dir + "." + base.substr(0, 200) + suffix;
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

class HeldSystemFile final : public HeldFile {
 public:
  HeldSystemFile(std::string path, int directory, std::string name, const struct stat& st)
      : path_(std::move(path)), directory_(directory), name_(std::move(name)), held_(st) {}
  ~HeldSystemFile() override { ::close(directory_); }
  HeldSystemFile(const HeldSystemFile&) = delete;
  HeldSystemFile& operator=(const HeldSystemFile&) = delete;

  const std::string& path() const override { return path_; }

  std::unique_ptr<TextReader> OpenText() const override {
    return std::make_unique<FileTextReader>(Open(O_RDONLY, "open " + path_), path_);
  }

  std::unique_ptr<BinaryFile> OpenBinary(bool writable) const override {
    return std::make_unique<FileBinary>(Open(writable ? O_RDWR : O_RDONLY, "open " + path_), path_);
  }

  void Replace(std::string_view contents) const override {
    const std::string what = "replace " + path_;
    const struct stat original = Check(what);
    std::random_device random;
    std::string temp;
    int raw = -1;
    for (int attempt = 0; raw < 0 && attempt < 100; ++attempt) {
      temp = TemporaryName(name_, random);
      raw = ::openat(directory_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0600);
      if (raw < 0 && errno != EEXIST) break;
    }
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
        fd.Close(what, path_);
        Check(what);  // once more, just before the name is taken over
        if (::renameat(directory_, temp.c_str(), directory_, name_.c_str()) != 0) {
          ThrowErrno(errno, what, path_);
        }
        renamed = true;
      }
    } catch (...) {
      ::unlinkat(directory_, temp.c_str(), 0);
      throw;
    }
    if (!renamed) {
      ::unlinkat(directory_, temp.c_str(), 0);
      return WriteInPlace(contents, what);
    }
    // The rename itself reaches the disk only with its directory.
    if (::fsync(directory_) != 0 && errno != EINVAL) ThrowErrno(errno, what, path_);
  }

 private:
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

  // Over the file itself, from its start, then cut to the new length: the file's owner, group
  // and mode stay as the board set them.
  void WriteInPlace(std::string_view contents, const std::string& what) const {
    Fd fd(Open(O_WRONLY, what));
    size_t done = 0;
    while (done < contents.size()) {
      const ssize_t n = ::pwrite(fd.get(), contents.data() + done, contents.size() - done,
                                 static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowErrno(errno, what, path_);
      done += static_cast<size_t>(n);
    }
    if (::ftruncate(fd.get(), static_cast<off_t>(contents.size())) != 0) {
      ThrowErrno(errno, what, path_);
    }
    if (::fsync(fd.get()) != 0) ThrowErrno(errno, what, path_);
    fd.Close(what, path_);
  }

  std::string path_;  // as the door named it: looked up again at each step
  int directory_;     // the directory the file was found in, opened when it was held
  std::string name_;  // the file's name in it
  struct stat held_;  // its device and inode then
};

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
  return std::make_unique<FileTextReader>(fd, resolved);
}

std::unique_ptr<BinaryFile> SystemFiles::OpenBinary(std::string_view path, bool writable) const {
  std::string resolved;
  int fd = OpenExisting(path, writable ? O_RDWR : O_RDONLY, &resolved);
  return std::make_unique<FileBinary>(fd, resolved);
}

void SystemFiles::Append(std::string_view path, std::string_view bytes) const {
  Lookup target = WriteTarget(path);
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

std::unique_ptr<HeldFile> SystemFiles::Hold(std::string_view path) const {
  const std::string subject(path);
  const std::string what = "open " + subject;
  Lookup lookup = Locate(Normalize(path));
  if (!lookup.found) ThrowMissing(lookup, what, subject);
  std::string target = lookup.path;
  struct stat st {};
  // A link there now is the sysop's own set-up: the file behind it is the one held.
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(target.c_str(), nullptr);
    if (real == nullptr) ThrowErrno(errno, what, subject);
    target = real;
    std::free(real);
  }
  const size_t slash = target.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  const int directory = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) ThrowErrno(errno, what, subject);
  Fd directory_fd(directory);
  if (::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    ThrowErrno(errno, what, subject);
  }
  if (S_ISDIR(st.st_mode)) ThrowErrno(EISDIR, what, subject);
  if (!S_ISREG(st.st_mode)) {
    throw DoorFailure(error::kPathFileAccessError, what + ": not a regular file", subject);
  }
  auto held = std::make_unique<HeldSystemFile>(subject, directory, name, st);
  directory_fd.Release();
  return held;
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

void TextReader::ForEachLineStartingWith(std::span<const std::string_view> keys,
                                         const std::function<void(std::string_view)>& take) {
  std::string line;
  while (ReadLine(line)) {
    if (StartsWithAny(line, keys)) take(line);
  }
}

}  // namespace kestrel::platform
