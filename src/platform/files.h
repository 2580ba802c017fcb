// The door's files. Every text is bytes (CP437), never UTF-8. Names ignore letter case as DOS
// names do: each path is resolved component by component, the exact name first, else the one
// entry whose name matches ignoring ASCII case; a backslash is taken as "/".
// Every failure is a DoorFailure carrying the door's error number.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

// Longest line a text reader returns; the rest of a longer line is dropped, not an error.
inline constexpr size_t kMaxTextLine = 4096;

// Reads a text file one line at a time, so a file of any size costs the same memory.
// A line ends at CR LF or a lone LF (the CR is dropped); a last line without an end is a line.
class TextReader {
 public:
  virtual ~TextReader() = default;
  // The next line without its end; false at the end of the file.
  virtual bool ReadLine(std::string& line) = 0;
  // Gives `take`, in order, each line from here on that starts with one of `keys` (an empty key
  // matches nothing), as ReadLine gives it. A reader over a file looks for the keys at line
  // starts directly instead of visiting every line. `each_block`, when given, runs as the search
  // moves on to more of the file: long work's moment to send what waits.
  virtual void ForEachLineStartingWith(std::span<const std::string_view> keys,
                                       const std::function<void(std::string_view)>& take,
                                       const std::function<void()>& each_block = {});
};

// Bytes a file's text reader reads at a time.
inline constexpr size_t kTextBlock = 64 * 1024;

// A file read (and, when opened writable, written) at byte positions: pictures, fixed-length
// record files.
class BinaryFile {
 public:
  virtual ~BinaryFile() = default;
  // Offsets count bytes from the start; a negative one is error 63 (bad record number).
  virtual int64_t Size() = 0;
  // Up to `length` bytes from `offset`; fewer only at the end of the file.
  std::string ReadAt(int64_t offset, size_t length) {
    std::string out;
    ReadInto(offset, length, out);
    return out;
  }
  // The same into `out`, its room kept: a file read piece after piece allocates once.
  virtual void ReadInto(int64_t offset, size_t length, std::string& out) = 0;
  // Exactly `length` bytes from `offset`; a short read is error 62 (input past end).
  virtual std::string ReadExactlyAt(int64_t offset, size_t length) = 0;
  virtual void WriteAt(int64_t offset, std::string_view bytes) = 0;
};

// A file start-up read and the door writes back, held so that the write-back reaches that file
// and no other: its directory is opened once, when it is held (a link the path held then, of
// the door's user or of its directory's owner, is the sysop's own set-up and stays followed;
// another user's is refused, error 75, and no link put in later is), and the file is known by
// its device and inode. When the path, or the name in that directory, no longer leads to that
// very file (a link or another file put there, the file gone), nothing is written: error 75,
// or the path's own error when it is gone.
class HeldFile {
 public:
  virtual ~HeldFile() = default;
  virtual const std::string& path() const = 0;
  virtual std::unique_ptr<TextReader> OpenText() const = 0;
  // Writable: written in place, neither created nor truncated.
  virtual std::unique_ptr<BinaryFile> OpenBinary(bool writable) const = 0;
  // The whole contents replaced: a new file in the same directory, flushed and renamed over
  // the old one, with its permissions, its group and, where the door may, its owner. Where the
  // directory takes no new file, or the new file would lose the board the access it had, the
  // file is written in place instead (the contents complete in memory first). On a failure
  // before the rename the original is untouched. The new file is unnamed until just before the
  // rename where the system allows, and the names of new files that killed doors left are
  // removed: killed at any point, the door leaves the old file or the new one, and no other
  // copy past the next write-back.
  virtual void Replace(std::string_view contents) const = 0;
};

struct DirectoryEntry {
  std::string name;
  int64_t mtime = 0;  // seconds since the epoch
};

class Files {
 public:
  virtual ~Files() = default;

  // The path as it exists on disk, resolved ignoring case; nullopt when nothing matches.
  virtual std::optional<std::string> Resolve(std::string_view path) const = 0;
  // True when the file exists, is a regular file (no directory, FIFO or device), and opens for
  // reading (open read-only and close).
  virtual bool CanOpen(std::string_view path) const = 0;
  // True when the path resolves to a regular file (a link to one included), open or not.
  virtual bool IsRegularFile(std::string_view path) const = 0;

  // An existing file: a missing file is error 53, a missing directory 76. A writable binary
  // file is neither created nor truncated.
  virtual std::unique_ptr<TextReader> OpenText(std::string_view path) const = 0;
  virtual std::unique_ptr<BinaryFile> OpenBinary(std::string_view path, bool writable) const = 0;

  // Appends `bytes` with one write to a file opened O_APPEND (created when missing), so lines
  // from several nodes sharing the file never interleave. Only a regular file is written: a
  // link at the name or a FIFO is error 75, and nothing waits.
  virtual void Append(std::string_view path, std::string_view bytes) const = 0;
  // An existing regular file (missing: error 53, its directory missing: 76), held as it is now.
  virtual std::unique_ptr<HeldFile> Hold(std::string_view path) const = 0;
  virtual void Remove(std::string_view path) const = 0;
  // Regular files of a directory (links to regular files included), in no particular order.
  virtual std::vector<DirectoryEntry> List(std::string_view directory) const = 0;
};

// The directory a path names its file in: "." for a bare name, "/" for a file at the root.
std::string DirectoryOf(const std::string& path);

// Why this user may not write at `path` (a file, or a directory to make files in), in the
// system's words; empty when it may. Only the dry run asks: a call finds out by writing.
std::string WriteRefusal(const std::string& path);

class SystemFiles final : public Files {
 public:
  std::optional<std::string> Resolve(std::string_view path) const override;
  bool CanOpen(std::string_view path) const override;
  bool IsRegularFile(std::string_view path) const override;
  std::unique_ptr<TextReader> OpenText(std::string_view path) const override;
  std::unique_ptr<BinaryFile> OpenBinary(std::string_view path, bool writable) const override;
  void Append(std::string_view path, std::string_view bytes) const override;
  std::unique_ptr<HeldFile> Hold(std::string_view path) const override;
  void Remove(std::string_view path) const override;
  std::vector<DirectoryEntry> List(std::string_view directory) const override;
};

}  // namespace kestrel::platform
