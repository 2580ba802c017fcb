// What the fuzz targets share: a scratch directory that is the current directory of every run
// and is emptied after each one, a door over the test fakes whose files cannot leave it, the
// input read from the front, and the checks that turn a broken rule into a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/close_door.h"
#include "door/door.h"
#include "platform/files.h"
#include "support/fakes.h"

namespace kestrel::fuzz {

// The process's scratch directory, made on first use (in $KESTREL_FUZZ_TMP when set) and
// removed at exit.
const std::string& ScratchPath();

// One run's files: the scratch directory is current and empty from construction to
// destruction, so nothing a run writes is seen by the next one; then the previous current
// directory is back (libFuzzer reads its corpus by relative paths between runs).
class RunFiles {
 public:
  RunFiles();
  ~RunFiles();
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  // `name` is relative to the scratch directory.
  std::string Path(std::string_view name) const;
  void Write(std::string_view name, std::string_view bytes) const;
  std::optional<std::string> Read(std::string_view name) const;

 private:
  std::string previous_;
};

// The real files, but a path that resolves outside the scratch directory is "path not found":
// a fuzzed PCBOARD.DAT may name any file, and a run must never read a terminal or write a
// file of the machine.
class ScratchFiles final : public platform::Files {
 public:
  std::optional<std::string> Resolve(std::string_view path) const override;
  bool CanOpen(std::string_view path) const override;
  bool IsRegularFile(std::string_view path) const override;
  std::unique_ptr<platform::TextReader> OpenText(std::string_view path) const override;
  std::unique_ptr<platform::BinaryFile> OpenBinary(std::string_view path,
                                                   bool writable) const override;
  void Append(std::string_view path, std::string_view bytes) const override;
  std::unique_ptr<platform::HeldFile> Hold(std::string_view path) const override;
  void Remove(std::string_view path) const override;
  std::vector<platform::DirectoryEntry> List(std::string_view directory) const override;

 private:
  // Throws "path not found" unless `path` stays inside the scratch directory.
  void Confine(std::string_view path) const;
  platform::SystemFiles real_;
};

// A door over the test fakes and ScratchFiles, with a remote ANSI colour caller as TestDoor has.
struct FuzzDoor {
  explicit FuzzDoor(std::vector<std::string> args = {"door.cfg"});
  Door& door() { return *door_; }
  CallerRecord& rec() { return door_->caller; }

  testing::TestDoor fakes;
  ScratchFiles files;

 private:
  std::unique_ptr<Door> door_;
};

// Runs a routine of the door as the top of a call does: false when it ended the call (the
// orderly end then runs, as after every ending) or the program (DoorExit). Any other exception
// escapes to libFuzzer, which reports it as a crash.
template <typename Step>
bool RunsToEnd(Door& door, Step&& step) {
  try {
    step();
    return true;
  } catch (const CallEnd& end) {
    try {
      CloseDoor(door, end.ending);
    } catch (const DoorExit&) {
    }
    return false;
  } catch (const DoorExit&) {
    return false;
  }
}

// The input read from the front: header bytes first, so seeds can be written by hand.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}
  bool empty() const { return rest_.empty(); }
  // 0 once the input is used up.
  uint8_t Byte();
  int8_t Signed() { return static_cast<int8_t>(Byte()); }
  // Two bytes, low byte first.
  int16_t Int16();
  std::string_view Take(size_t count);
  std::string_view Rest() { return Take(rest_.size()); }

 private:
  std::string_view rest_;
};

// Ends the process with `what` when `ok` is false: a broken rule is a crash to libFuzzer.
void Check(bool ok, const char* what);

// PORTER.ERR holds at most `most` lines, each whole: "Porter: ERROR #" to CR LF.
void CheckErrorLog(const RunFiles& files, int most);

// A call as the board makes it: door.cfg names `drop_file` (relative to the scratch directory,
// which is current), start-up reads it, and the orderly end writes it back. Every ending must
// go through the error trap with one whole log line; `opened` tells whether start-up returned.
struct Call {
  bool opened = false;
  bool logged = false;  // PORTER.ERR has a line
};
Call StartAndEnd(const RunFiles& files, const std::string& drop_file, int minute, bool fd);

// Sets the fake clock to a day and a minute of that day.
void SetClock(testing::FakeClock& clock, int year, int month, int day, int minute_of_day);

}  // namespace kestrel::fuzz
