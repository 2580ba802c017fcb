/*
 * Runs a door for the fuzz targets on fake services, with its file calls held to one scratch
 * directory. RunFiles makes that directory current and empties it before and after a run, so it
 * must outlive any door that uses relative names. ScratchFiles checks where a path leads and then
 * hands the call to the real files. Input cuts the fuzzer's bytes into values, and a broken rule
 * aborts the process. StartAndEnd puts these together for a whole start-up and close.
 */
#include "fuzz_door.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "door/close_door.h"
#include "door/start_up.h"
#include "platform/errors.h"

namespace kestrel::fuzz {
namespace {

namespace fs = std::filesystem;

// Removes the scratch directory when the fuzzer ends normally.
struct Scratch {
  Scratch() {
    // Where run_targets.sh says, so that it can clean up after a crash; else tmpfs when there
    // is one: every write-back is flushed to disk, which tmpfs makes free.
    std::error_code ec;
    const char* given = std::getenv("KESTREL_FUZZ_TMP");
    // The first that applies wins: the variable if set and not empty, /dev/shm if it is a
    // directory we may write to, else the system's temporary directory.
    const fs::path base = given != nullptr && *given != '\0' ? fs::path(given)
                          : fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                              ? fs::path("/dev/shm")
                              : fs::temp_directory_path();
    // mkdtemp writes the chosen name over the X's in place, so the string must be writable and
    // holds the real path afterwards.
    std::string pattern = (base / "kestrel-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("kestrel fuzz: mkdtemp");
      std::abort();
    }
    // Inside compares canonical paths as text. If the base were reached through a symbolic link
    // and kept that way, every file in the scratch directory would seem to lie outside it.
    path = fs::canonical(pattern).string();
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string path;
};

// Removes what `dir` holds but keeps `dir` itself, which is the current directory during a run.
void Empty(const std::string& dir) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
}

void ChangeDirectory(const std::string& dir) {
  // Going on from the wrong directory would send the door's relative names somewhere else, so this
  // ends the process.
  if (chdir(dir.c_str()) != 0) {
    std::perror("kestrel fuzz: chdir");
    std::abort();
  }
}

// True for the scratch directory and what lies below it. Links and ".." are resolved as far as the
// path exists and the rest is worked out from the text, so a file still to be made can be judged
// too.
bool Inside(const std::string& path) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return false;
  const std::string& root = ScratchPath();
  const std::string text = canonical.string();
  // The added slash keeps out a neighbour whose name merely starts the same: with root /tmp/a,
  // /tmp/ab/x is outside.
  return text == root || text.rfind(root + "/", 0) == 0;
}

// Where the real call makes `path`, which does not resolve: in its directory as resolved, under
// the name as given (an entry matching that name would have made `path` resolve).
std::string WhereMade(const platform::Files& files, std::string_view path) {
  std::string given(path);
  std::replace(given.begin(), given.end(), '\\', '/');
  const size_t slash = given.rfind('/');
  if (slash == std::string::npos) return given;
  const std::string name = given.substr(slash + 1);
  // There is no file name to put under a resolved directory, so Inside judges the path as it
  // stands.
  if (name.empty() || name == "." || name == "..") return given;
  // For "/name" the slash is at 0 and the directory is "/", not an empty string.
  const std::optional<std::string> dir = files.Resolve(given.substr(0, slash == 0 ? 1 : slash));
  if (!dir) return given;
  return dir->back() == '/' ? *dir + name : *dir + "/" + name;
}

}  // namespace

// Made on the first call and shared by the whole process. Its destructor runs at a normal exit but
// not after an abort.
const std::string& ScratchPath() {
  static const Scratch scratch;
  return scratch.path;
}

RunFiles::RunFiles() : previous_(fs::current_path().string()) {
  ChangeDirectory(ScratchPath());
  Empty(ScratchPath());
}

// Only one RunFiles may live at a time, as a second would empty the first one's files.
RunFiles::~RunFiles() {
  Empty(ScratchPath());
  ChangeDirectory(previous_);
}

std::string RunFiles::Path(std::string_view name) const {
  return ScratchPath() + "/" + std::string(name);
}

void RunFiles::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file gives nullopt, an empty one an empty string.
std::optional<std::string> RunFiles::Read(std::string_view name) const {
  std::ifstream in(Path(name), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Throws a DoorFailure instead of calling Check: a fuzzed path may well point outside, and that
// breaks no rule of the door.
void ScratchFiles::Confine(std::string_view path) const {
  // A path that resolves to nothing is passed on: the real call reports it missing.
  const std::optional<std::string> existing = real_.Resolve(path);
  const std::string target = existing ? *existing : WhereMade(real_, path);
  if (!Inside(target)) {
    throw platform::DoorFailure(platform::error::kPathNotFound,
                                std::string(path) + ": outside the fuzz scratch directory");
  }
}

std::optional<std::string> ScratchFiles::Resolve(std::string_view path) const {
  return real_.Resolve(path);
}

bool ScratchFiles::IsRegularFile(std::string_view path) const {
  try {
    Confine(path);
  } catch (const platform::DoorFailure&) {
    // The question is yes or no, so a path outside counts as absent and no exception reaches the
    // caller.
    return false;
  }
  return real_.IsRegularFile(path);
}

bool ScratchFiles::CanOpen(std::string_view path) const {
  try {
    Confine(path);
  } catch (const platform::DoorFailure&) {
    return false;
  }
  return real_.CanOpen(path);
}

std::unique_ptr<platform::TextReader> ScratchFiles::OpenText(std::string_view path) const {
  Confine(path);
  return real_.OpenText(path);
}

std::unique_ptr<platform::BinaryFile> ScratchFiles::OpenBinary(std::string_view path,
                                                               bool writable) const {
  Confine(path);
  return real_.OpenBinary(path, writable);
}

void ScratchFiles::Append(std::string_view path, std::string_view bytes) const {
  // The check has to come first, or a file outside would already have been changed when it failed.
  Confine(path);
  real_.Append(path, bytes);
}

std::unique_ptr<platform::HeldFile> ScratchFiles::Hold(std::string_view path) const {
  Confine(path);
  return real_.Hold(path);
}

void ScratchFiles::Remove(std::string_view path) const {
  Confine(path);
  real_.Remove(path);
}

std::vector<platform::DirectoryEntry> ScratchFiles::List(std::string_view directory) const {
  Confine(directory);
  return real_.List(directory);
}

// Members are built in the order the class declares them, so `fakes` and `files` must stand before
// `door_`, which is handed them here.
FuzzDoor::FuzzDoor(std::vector<std::string> args)
    : door_(std::make_unique<Door>(Services{fakes.clock, fakes.env, files, fakes.console,
                                            fakes.port, fakes.stop, fakes.processes},
                                   ParseCommandLine(args))) {
  CallerRecord& r = door_->caller;
  r.LocalMode = false;
  r.LocalDisplay = true;
  r.AnsiActive = true;
  r.GraphicsMode = true;
}

// Gives 0 once the input is used up, so a loop over the input must test empty() and not wait for a
// special value.
uint8_t Input::Byte() {
  if (rest_.empty()) return 0;
  const auto b = static_cast<uint8_t>(rest_.front());
  rest_.remove_prefix(1);
  return b;
}

int16_t Input::Int16() {
  // Read in its own statement because the operands of | have no fixed order. Bytes 0x34 0x12 give
  // 0x1234, and 0xFF 0xFF gives -1.
  const uint8_t low = Byte();
  return static_cast<int16_t>(static_cast<uint16_t>(low | Byte() << 8));
}

std::string_view Input::Take(size_t count) {
  const std::string_view taken = rest_.substr(0, count);
  // `count` may exceed what is left, so the length really taken is what gets removed.
  rest_.remove_prefix(taken.size());
  return taken;
}

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "kestrel fuzz: broken rule: %s\n", what);
  std::abort();
}

// Allows at most `most` lines, and a missing log passes. "Porter: ERROR #1" with its CR LF has
// `end` at 16 and moves `at` to 18, the log's size, so it counts as one line.
void CheckErrorLog(const RunFiles& files, int most) {
  const std::optional<std::string> log = files.Read("PORTER.ERR");
  if (!log) return;
  int lines = 0;
  for (size_t at = 0; at < log->size(); ++lines) {
    const size_t end = log->find("\r\n", at);
    Check(end != std::string::npos, "PORTER.ERR: a line without its CR LF");
    const std::string_view line = std::string_view(*log).substr(at, end - at);
    Check(line.rfind("Porter: ERROR #", 0) == 0, "PORTER.ERR: a line that is not a log line");
    // The search above stops only at the pair, so a lone CR or LF would still be inside the line.
    Check(line.find_first_of("\r\n") == std::string_view::npos, "PORTER.ERR: a broken line");
    at = end + 2;
  }
  Check(lines <= most, "PORTER.ERR: more lines than the run may log");
}

Call StartAndEnd(const RunFiles& files, const std::string& drop_file, int minute, bool fd) {
  // The drop file, the board's name, the sysop's names; GTUSER.BBS's port and node.
  files.Write("door.cfg", drop_file + "\r\nKESTREL BBS\r\nTHE\r\nSYSOP\r\n1\r\n1\r\n");
  FuzzDoor t(fd ? std::vector<std::string>{"door.cfg", "FD"}
                : std::vector<std::string>{"door.cfg"});
  SetClock(t.fakes.clock, 2026, 12, 21, minute);
  // Clears the flags that FuzzDoor's constructor set, so start-up begins with a blank record.
  t.rec() = CallerRecord{};
  Call call;
  call.opened = RunsToEnd(t.door(), [&] { OpenDoor(t.door()); });
  CheckErrorLog(files, 1);
  if (call.opened) {
    // With no log after a good start, any line found later comes from closing the door.
    Check(!files.Read("PORTER.ERR"), "start-up logged an error and went on");
    RunsToEnd(t.door(), [&] { CloseDoor(t.door(), Ending::kSaid); });
    CheckErrorLog(files, 1);
  }
  call.logged = files.Read("PORTER.ERR").has_value();
  return call;
}

void SetClock(testing::FakeClock& clock, int year, int month, int day, int minute_of_day) {
  // Minutes outside the day are pulled to its ends: 1500 becomes 1439, which is 23:59, while 600
  // is 10:00.
  minute_of_day = std::clamp(minute_of_day, 0, 24 * 60 - 1);
  clock.Set({year, month, day, minute_of_day / 60, minute_of_day % 60, 0});
}

}  // namespace kestrel::fuzz
