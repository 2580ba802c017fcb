/*
 * Exercises SystemFiles on real files: name lookup without regard to case, line splitting, reads
 * and writes at offsets, appends, whole-file replacement, removal and listing. The tests make a
 * TempDir first, because the relative names they use land inside it. Failures surface as
 * DoorFailure, which ErrorNumberOf turns into a plain number to compare. Steps that need lower
 * privileges, resource limits or private mounts run in a forked child through ErrorNumberInChild,
 * so they cannot disturb later tests. What comes back from such a child is its exit status and the
 * state of the files on disk.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "support/fakes.h"

namespace kestrel {
namespace {

using namespace std::string_literals;
using platform::DoorFailure;
using platform::kMaxTextLine;
using platform::SystemFiles;
using testing::TempDir;
namespace fs = std::filesystem;

// Replaces an existing file and writes by length, so NUL bytes in `bytes` reach the disk. The
// ASSERT returns from this helper alone: after a failed open the calling test is marked failed but
// runs on.
void MakeFile(const std::string& path, const std::string& bytes) {
  // A bare name such as "t.txt" has an empty parent, which is no directory to create.
  fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Takes in one level of names, of every kind: subdirectories, links and names with a leading dot
// count too. That is how a temporary file left behind shows up as a difference. A set makes the
// order in which the directory is read irrelevant.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The door's error number `op` fails with, 0 when it succeeds, -1 for any other exception.
int ErrorNumberOf(const std::function<void()>& op) {
  // The DoorFailure handler has to come before the catch-all, or its number would be lost and each
  // failure would read as -1.
  try {
    op();
  } catch (const DoorFailure& f) {
    return f.ErrorNumber();
  } catch (...) {
    return -1;
  }
  return 0;
}

// Fits the eight bits of an exit status and lies apart from the door numbers these tests expect
// (53 to 76) and from 255, which reports any other exception. A caller can therefore tell "could
// not set up" from a result.
constexpr int kCannotDropPrivileges = 250;

// Runs `op` in a child process, as "nobody" when the test runs as root (root bypasses
// permissions), and gives its error number as ErrorNumberOf does.
int ErrorNumberInChild(const std::function<void()>& op, bool unprivileged) {
  // The child works on a copy of the test's memory. Whatever `op` assigns to captured variables is
  // gone when it exits, and a gtest expectation inside it would not reach the parent.
  pid_t pid = fork();
  if (pid == 0) {
    if (unprivileged && geteuid() == 0) {
      // Groups go first, then the group id, then the user id: once setuid has given up root, the
      // other two calls would be refused. The access check shows that the new user can still enter
      // the working directory, which is why callers chmod it to 0755.
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0 ||
          access(".", X_OK) != 0) {
        _exit(kCannotDropPrivileges);
      }
    }
    int n = ErrorNumberOf(op);
    // A negative number cannot survive as an exit status, so -1 becomes 255. _exit skips the exit
    // handlers and the stdio buffers copied from the parent, which would otherwise run or print
    // twice.
    _exit(n < 0 ? 255 : n);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, which no normal exit can give, since those come back as 0
  // to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ResolveCase {
  std::string query;
  std::optional<std::string> expected;  // relative to the test directory
  bool absolute = false;                // both prefixed with the test directory
};

class FilesResolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(FilesResolve, FindsTheNameOnDisk) {
  TempDir dir;
  // "both" holds names that differ only in case, so the test needs a file system that tells case
  // apart. On another, the later files would overwrite the earlier ones.
  for (const char* f : {"home/bbs/node1/door.sys", "home/bbs/Node2/Door.Sys", "both/README",
                        "both/readme", "both/ReadMe.txt", "both/README.TXT"}) {
    MakeFile(f, "x");
  }
  const ResolveCase& c = GetParam();
  // With `absolute` the query starts with the real path of the test directory, so the lookup must
  // also pass through the directories above it unchanged.
  std::string prefix = c.absolute ? dir.path() + "/" : "";
  std::optional<std::string> expected;
  if (c.expected) expected = prefix + *c.expected;
  EXPECT_EQ(SystemFiles().Resolve(prefix + c.query), expected) << c.query;
}

// Backslashes count as separators, and "." and ".." stay in the result as they were asked for.
// "both/Readme" matches neither file exactly, so byte order decides: 'R' (0x52) comes before 'r'
// (0x72), giving "README". For "readme.txt" the second letter decides, 'E' (0x45) before 'e'
// (0x65). A file used as a directory resolves to nothing, like a missing name.
INSTANTIATE_TEST_SUITE_P(
    Files, FilesResolve,
    ::testing::Values(ResolveCase{"HOME/BBS/NODE1/DOOR.SYS", "home/bbs/node1/door.sys"},
                      ResolveCase{"HOME/BBS/NODE1/DOOR.SYS", "home/bbs/node1/door.sys", true},
                      ResolveCase{"home/bbs/NODE2/door.sys", "home/bbs/Node2/Door.Sys", true},
                      ResolveCase{"HOME\\BBS\\NODE1\\DOOR.SYS", "home/bbs/node1/door.sys"},
                      ResolveCase{"./home/BBS/../bbs/Node1/Door.sys",
                                  "./home/bbs/../bbs/node1/door.sys"},
                      ResolveCase{"both/readme", "both/readme"},          // exact name first
                      ResolveCase{"both/README", "both/README"},          // exact name first
                      ResolveCase{"both/Readme", "both/README"},          // first in byte order
                      ResolveCase{"both/readme.txt", "both/README.TXT"},  // first in byte order
                      ResolveCase{"home/nope/door.sys", std::nullopt},
                      ResolveCase{"home/bbs/node1/missing", std::nullopt},
                      ResolveCase{"home/bbs/node1/door.sys/x", std::nullopt},
                      ResolveCase{"", std::nullopt}));

struct AppendCase {
  std::string query;
  std::string written;  // the file on disk that holds the bytes appended
  std::string bytes;    // all its bytes then
};

// gtest finds this by argument-dependent lookup and prints the query for a failed case instead of
// the raw bytes of the struct.
void PrintTo(const AppendCase& c, std::ostream* os) {
  *os << c.query;
}

class FilesAppendName : public ::testing::TestWithParam<AppendCase> {};

// Compares the whole tree as well as the bytes, so an append that made a second file in another
// case fails even when the right file holds the right bytes.
TEST_P(FilesAppendName, ReachesTheNameOnDiskElseMakesTheNameAsGiven) {
  TempDir dir;
  MakeFile("home/bbs/Node1/Door.Sys", "x");
  const AppendCase& c = GetParam();
  SystemFiles().Append(c.query, "y");
  EXPECT_EQ(dir.Read(c.written), c.bytes);
  std::set<std::string> files;
  // lexically_relative strips the leading "./" of the walk, so "./NEW.SYS" compares equal to
  // "NEW.SYS".
  for (const auto& e : fs::recursive_directory_iterator(".")) {
    if (e.is_regular_file()) files.insert(e.path().lexically_relative(".").string());
  }
  // When the existing file is the one written, both names in the braces are equal and the set
  // shrinks to one, so the same line serves appending and creating.
  EXPECT_EQ(files, (std::set<std::string>{"home/bbs/Node1/Door.Sys", c.written}));
}

// In the second case the directories are matched to disk, "node1" becoming "Node1", while the new
// last name keeps the case it was given.
INSTANTIATE_TEST_SUITE_P(
    Files, FilesAppendName,
    ::testing::Values(AppendCase{"HOME/BBS/NODE1/DOOR.SYS", "home/bbs/Node1/Door.Sys", "xy"},
                      AppendCase{"home\\bbs\\node1\\NEW.SYS", "home/bbs/Node1/NEW.SYS", "y"},
                      AppendCase{"NEW.SYS", "NEW.SYS", "y"}));

// `name` becomes part of the test's name through the generator at the end of the instantiation, so
// it must be unique there and hold only letters, digits and underscores.
struct LinesCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

void PrintTo(const LinesCase& c, std::ostream* os) {
  *os << c.name;
}

// CR LF lines of "abc", then one line whose CR is the last byte before the 64 KiB mark: a
// reader whose buffer is any power of two up to 64 KiB sees the CR and the LF apart.
LinesCase CrLfAcrossTheMark() {
  LinesCase c{"CrLfAcrossTheMark", "", {}};
  // Grows by 5 bytes a turn and stops at 65430, since 65430 + 105 is no longer below 65535. That
  // leaves 13086 short lines and room for a last line of 105 bytes.
  while (c.bytes.size() + 5 + 100 < 65535) {
    c.bytes += "abc\r\n";
    c.lines.push_back("abc");
  }
  // Fills up to exactly 65535 bytes, so the CR lands at index 65535 and the LF at 65536, the first
  // byte past the mark.
  std::string last(65535 - c.bytes.size(), 'b');
  c.bytes += last + "\r\nend\r\n";
  c.lines.insert(c.lines.end(), {last, "end"});
  return c;
}

class FilesTextLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(FilesTextLines, SplitsBytesIntoLines) {
  TempDir dir;
  MakeFile("t.txt", GetParam().bytes);
  auto reader = SystemFiles().OpenText("T.TXT");
  std::vector<std::string> lines;
  // A leftover value shows that ReadLine replaces the string's contents: a reader that appended to
  // it would give "stale" at the head of the first line.
  std::string line = "stale";
  while (reader->ReadLine(line)) lines.push_back(line);
  EXPECT_EQ(lines, GetParam().lines);
  EXPECT_FALSE(reader->ReadLine(line));  // stays at the end
}

const std::string k4095(kMaxTextLine - 1, 'a');
const std::string k4096(kMaxTextLine, 'a');

// A line is cut at kMaxTextLine bytes and the rest is dropped up to its LF, so 10000 x's are
// followed directly by "next". A CR goes only when the LF comes right after it: k4095 + "\r\n"
// loses it, while in k4095 + "\rx\n" the CR is the last byte that fits, the x is dropped and the
// CR stays. Bytes after the last LF form a line of their own, but an empty tail does not.
INSTANTIATE_TEST_SUITE_P(
    Files, FilesTextLines,
    ::testing::Values(LinesCase{"CrLf", "one\r\ntwo\r\n", {"one", "two"}},
                      LinesCase{"LoneLf", "one\ntwo\n", {"one", "two"}},
                      LinesCase{"LoneCrKept", "a\rb\r\nc\r", {"a\rb", "c\r"}},
                      LinesCase{"NoLastLineEnd", "one\r\ntwo", {"one", "two"}},
                      LinesCase{"Empty", "", {}}, LinesCase{"EmptyLines", "\r\n\n", {"", ""}},
                      LinesCase{"LongLineCut",
                                std::string(10000, 'x') + "\r\nnext\r\n",
                                {std::string(kMaxTextLine, 'x'), "next"}},
                      LinesCase{"FullLineThenCrLf", k4096 + "\r\nz", {k4096, "z"}},
                      LinesCase{"CrKeptWhenCutAfterIt", k4095 + "\rx\n", {k4095 + "\r"}},
                      LinesCase{"CrLfAfter4095", k4095 + "\r\n", {k4095}},
                      LinesCase{"AllBytes", "\0\xff\x80\x1a\r\n\0"s, {"\0\xff\x80\x1a"s, "\0"s}},
                      CrLfAcrossTheMark()),
    [](const auto& info) { return std::string(info.param.name); });

// The lines from `bytes` that start with one of `keys`, found by ForEachLineStartingWith and,
// for reference, by ReadLine and a comparison of each line.
std::pair<std::vector<std::string>, std::vector<std::string>> KeyedLines(
    const std::string& bytes, std::vector<std::string_view> keys) {
  // Overwrites the same file on each call, so it needs a TempDir made by the caller and leaves
  // nothing from one round to the next.
  MakeFile("k.txt", bytes);
  std::vector<std::string> found;
  std::vector<std::string> expected;
  // The callback copies the view into a string at once, so the result does not depend on how long
  // the reader keeps those bytes.
  SystemFiles().OpenText("k.txt")->ForEachLineStartingWith(
      keys, [&](std::string_view line) { found.emplace_back(line); });
  auto reader = SystemFiles().OpenText("k.txt");
  std::string line;
  while (reader->ReadLine(line)) {
    // The empty key is skipped because starts_with("") holds for any line, whereas the search must
    // treat it as matching nothing. The break keeps a line from being counted twice when two keys
    // match it, as with {"Mon", "Mon"}.
    for (const std::string_view key : keys) {
      if (!key.empty() && line.starts_with(key)) {
        expected.push_back(line);
        break;
      }
    }
  }
  return {found, expected};
}

TEST(FilesTextKeys, TheLinesStartingWithAKeyExactlyAsReadLineGivesThem) {
  TempDir dir;
  const size_t block = platform::kTextBlock;
  // In the last entry "12-21" and the c's make kMaxTextLine - 1 bytes. The first CR is the last
  // byte that fits and belongs to the line; the second belongs to the line end.
  std::vector<std::pair<std::string, std::string>> files = {
      {"first line, no end", "12-21 only"},
      {"first and last", "12-21 a\r\nxx\n12-21 b\r\n12-21"},
      {"CR LF and LF", "Mon x\r\nTue\nDec y\n\nMo\nMon\r\n"},
      {"keys not at line starts", "x12-21\n 12-21\n\r12-21\n12-2\n"},
      {"a match longer than a block", "12-21" + std::string(3 * block, 'y') + "\r\n12-21 z\n"},
      {"a miss longer than a block", std::string(3 * block, 'n') + "\n12-21 after\n"},
      {"a miss longer than a block, no end", "xx\n" + std::string(2 * block + 7, 'n')},
      {"CR kept on a cut line", "12-21" + std::string(kMaxTextLine - 6, 'c') + "\r\r\n"},
  };
  // A key, or the LF before it, across the first block's end at every offset near it.
  for (size_t start = block - 12; start <= block + 2; ++start) {
    // The LF stands at index start - 1 and the key at start. With start = block - 5 the five key
    // bytes end exactly at the block's end, from block - 4 to block - 1 they are split, and at
    // block the LF is the block's last byte.
    std::string bytes(start - 1, 'p');
    bytes += "\n12-21 across " + std::to_string(start) + "\r\nMon too\n";
    files.emplace_back("a key at " + std::to_string(start), bytes);
  }
  // A fixed seed gives the same files on every run, and a plain remainder is used because the
  // standard distributions may differ between libraries.
  std::mt19937 random(1221);
  const char* pieces[] = {"12-21", "12-2", "Mon", "Dec", "\r\n", "\n", "\r", "x", " ", "1"};
  for (int round = 0; round < 60; ++round) {
    std::string bytes;
    while (bytes.size() < 3 * block) {
      // About one piece in fifty is a run of up to 2 * block - 1 bytes, which makes lines that
      // cover whole blocks. The short pieces can join into a key, "12-2" followed by "1" for
      // instance.
      bytes += random() % 50 == 0 ? std::string(random() % (2 * block), 'w')
                                  : pieces[random() % std::size(pieces)];
    }
    files.emplace_back("random " + std::to_string(round), bytes);
  }
  // {"Mon", "Dec"} and its reverse must both give lines in file order, not key order. "12-21-2026"
  // occurs in none of the files, so a search satisfied with part of a key would be caught.
  const std::vector<std::vector<std::string_view>> key_sets = {
      {"12-21"}, {"Mon", "Dec"}, {"Dec", "Mon"}, {"12-21-2026"}, {"", "x"}, {""}, {"Mon", "Mon"}};
  for (const auto& [name, bytes] : files) {
    for (const auto& keys : key_sets) {
      const auto [found, expected] = KeyedLines(bytes, keys);
      EXPECT_EQ(found, expected) << name << ", keys starting " << keys[0];
    }
  }
}

struct ReadCase {
  int64_t offset;
  size_t length;
  bool exactly;
  std::string expected;
  int error;
};

class FilesBinaryRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FilesBinaryRead, ReadsAtOffsets) {
  TempDir dir;
  MakeFile("rec.dat", "0123456789");
  auto file = SystemFiles().OpenBinary("REC.DAT", false);
  const ReadCase& c = GetParam();
  // Stays empty when the read throws, which is why the failing cases expect "" next to their error
  // number.
  std::string got;
  int error = ErrorNumberOf([&] {
    got = c.exactly ? file->ReadExactlyAt(c.offset, c.length) : file->ReadAt(c.offset, c.length);
  });
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(got, c.expected);
}

// From offset 8 two bytes remain: ReadAt gives "89" for a length of 5, while ReadExactlyAt fails
// with 62. Starting at or past the end is an empty result, not an error. A negative offset is 63
// in both calls, even for {-10, 10}, which could also be seen as a short read.
INSTANTIATE_TEST_SUITE_P(
    Files, FilesBinaryRead,
    ::testing::Values(ReadCase{2, 3, true, "234", 0}, ReadCase{8, 5, false, "89", 0},
                      ReadCase{10, 5, false, "", 0}, ReadCase{50, 1, false, "", 0},
                      ReadCase{0, size_t{1} << 40, false, "0123456789", 0},
                      ReadCase{8, 5, true, "", 62}, ReadCase{-1, 1, false, "", 63},
                      ReadCase{-10, 10, true, "", 63}));

// Bytes 2 and 3 are replaced and the rest stays. The write at 12 begins two bytes past the end of
// 10, so indexes 10 and 11 read as NUL and the size becomes 14; the refused write at -1 leaves it
// there.
TEST(FilesBinary, WritesInPlaceWithoutTruncating) {
  TempDir dir;
  MakeFile("rec.dat", "0123456789");
  auto file = SystemFiles().OpenBinary("rec.dat", true);
  EXPECT_EQ(file->Size(), 10);
  file->WriteAt(2, "ab");
  file->WriteAt(12, "yz");
  EXPECT_EQ(ErrorNumberOf([&] { file->WriteAt(-1, "x"); }), 63);
  EXPECT_EQ(file->Size(), 14);
  EXPECT_EQ(dir.Read("rec.dat"), "01ab456789\0\0yz"s);
  // Checks that a file opened with false refuses a write, without fixing the number, since -1
  // would pass as well.
  EXPECT_NE(ErrorNumberOf([&] { SystemFiles().OpenBinary("rec.dat", false)->WriteAt(0, "x"); }), 0);
}

struct ErrorCase {
  const char* name;
  std::function<void(const SystemFiles&)> op;
  int error;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.name;
}

class FilesErrors : public ::testing::TestWithParam<ErrorCase> {};

// Each case starts from the same small tree, "a.txt" and "sub". The number is that of the whole
// expression, so for Hold(...)->Replace(...) either step may raise it.
TEST_P(FilesErrors, CarryTheDoorsNumber) {
  TempDir dir;
  MakeFile("a.txt", "x");
  fs::create_directory("sub");
  SystemFiles files;
  EXPECT_EQ(ErrorNumberOf([&] { GetParam().op(files); }), GetParam().error);
}

// The table separates a missing last name (53) from a path whose directory is missing or is really
// a file (76), and both from a directory where a file is wanted (75). For List the directory
// itself is what is missing, hence 76.
INSTANTIATE_TEST_SUITE_P(
    Files, FilesErrors,
    ::testing::Values(
        ErrorCase{"TextMissingFile", [](auto& f) { f.OpenText("missing.txt"); }, 53},
        ErrorCase{"TextMissingDirectory", [](auto& f) { f.OpenText("nope/a.txt"); }, 76},
        ErrorCase{"TextUnderAFile", [](auto& f) { f.OpenText("a.txt/b.txt"); }, 76},
        ErrorCase{"TextIsADirectory", [](auto& f) { f.OpenText("SUB"); }, 75},
        ErrorCase{"BinaryMissingFile", [](auto& f) { f.OpenBinary("missing", true); }, 53},
        ErrorCase{"BinaryIsADirectory", [](auto& f) { f.OpenBinary("sub", true); }, 75},
        ErrorCase{"AppendMissingDirectory", [](auto& f) { f.Append("nope/log", "x\r\n"); }, 76},
        ErrorCase{"ReplaceMissingDirectory", [](auto& f) { f.Hold("nope/a")->Replace("x"); }, 76},
        ErrorCase{"RemoveMissingFile", [](auto& f) { f.Remove("missing"); }, 53},
        ErrorCase{"ListMissingDirectory", [](auto& f) { f.List("nope"); }, 76}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FilesErrors, PermissionDeniedIs70) {
  TempDir dir;
  MakeFile("secret.txt", "x");
  // Mode 0 shuts out the owner too, so this works for an ordinary user, and for root once the
  // child has become nobody. The 0755 on the directory lets nobody in; otherwise the failure could
  // come from the directory instead of the file.
  chmod("secret.txt", 0);
  chmod(dir.path().c_str(), 0755);
  int error = ErrorNumberInChild([] { SystemFiles().OpenText("SECRET.TXT"); }, true);
  if (error == kCannotDropPrivileges) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(error, 70);
}

TEST(FilesCanOpen, OnlyFilesThatOpenForReading) {
  TempDir dir;
  MakeFile("door.sys", "x");
  fs::create_directory("sub");
  SystemFiles files;
  EXPECT_TRUE(files.CanOpen("DOOR.SYS"));
  EXPECT_FALSE(files.CanOpen("sub"));
  EXPECT_FALSE(files.CanOpen("missing"));
  // Neither a FIFO (its open would wait for a writer) nor a device (/dev/zero: one endless
  // line) is a file: both fail at once instead of hanging the door.
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  fs::create_symlink("/dev/zero", "HISTORY.DAT");
  for (const char* name : {"fifo", "history.dat"}) {
    EXPECT_FALSE(files.CanOpen(name)) << name;
    EXPECT_EQ(ErrorNumberOf([&] { files.OpenText(name); }), 75) << name;
    EXPECT_EQ(ErrorNumberOf([&] { files.OpenBinary(name, false); }), 75) << name;
  }
}

TEST(FilesAppend, ProcessesAppendingAtOnceNeverInterleave) {
  TempDir dir;
  MakeFile("porter.err", "");
  constexpr int kProcesses = 32;
  constexpr size_t kLine = 4000;  // long enough to split, short enough for one text line
  // The children block reading this pipe, which nobody writes to. A read ends only when the last
  // write end is closed, so closing it releases them together and makes overlapping appends
  // likely.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      // Each child inherits a write end of its own. Left open, it would keep the pipe from
      // reaching its end, and the children would wait forever.
      close(gate[1]);
      char c;
      (void)!read(gate[0], &c, 1);  // all start when the parent closes the gate
      // Letters repeat after 26 processes, 1 and 27 both writing b's, so the number in front tells
      // whose line it is and which letter to expect.
      std::string line = std::to_string(i) + ":" + std::string(kLine, 'a' + i % 26) + "\r\n";
      _exit(ErrorNumberOf([&] { SystemFiles().Append("PORTER.ERR", line); }));
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Checked before reading: no lock file, temporary file or "PORTER.ERR" in capitals may remain
  // beside the log.
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"porter.err"});
  auto reader = SystemFiles().OpenText("porter.err");
  std::set<int> seen;
  std::string line;
  while (reader->ReadLine(line)) {
    size_t colon = line.find(':');
    ASSERT_NE(colon, std::string::npos);
    int i = std::stoi(line.substr(0, colon));
    // A compare inside EXPECT_TRUE keeps gtest from printing two strings of 4000 characters when
    // it fails. Bytes mixed in from another process would break the run of one letter.
    EXPECT_TRUE(line.substr(colon + 1) == std::string(kLine, 'a' + i % 26)) << "line of " << i;
    seen.insert(i);
  }
  EXPECT_EQ(seen.size(), size_t{kProcesses});
}

TEST(FilesReplace, KeepsTheNameLinkAndPermissionsOnDisk) {
  TempDir dir;
  MakeFile("door.sys", "old\r\n");
  chmod("door.sys", 0640);
  SystemFiles().Hold("DOOR.SYS")->Replace("new\r\n");
  EXPECT_EQ(dir.Read("door.sys"), "new\r\n");
  struct stat st {};
  ASSERT_EQ(stat("door.sys", &st), 0);
  // The mask drops the file type bits, leaving the permissions with setuid, setgid and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Only a file that is there is replaced.
  EXPECT_EQ(ErrorNumberOf([] { SystemFiles().Hold("NEW.SYS")->Replace("made"); }), 53);
  // Replacing through the link must change what it points to. Renaming a new file over "link.sys"
  // would turn it into a regular file and leave "door.sys" with the old bytes.
  fs::create_symlink("door.sys", "link.sys");
  SystemFiles().Hold("LINK.SYS")->Replace("through the link");
  EXPECT_TRUE(fs::is_symlink("link.sys"));
  EXPECT_EQ(dir.Read("door.sys"), "through the link");
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"door.sys", "link.sys"}));
}

// In a directory the door may not write, the file itself is written: to exactly the new bytes
// whether they are shorter or longer, its owner and mode as they were, no other file made.
TEST(FilesReplace, WrittenInPlaceWhereTheDirectoryTakesNoNewFile) {
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const struct {
    const char* what;
    std::string old_bytes;
    std::string new_bytes;
  } cases[] = {
      {"shorter", "line one   \r\nline two   \r\nline three\r\n", "line one\r\nline two\r\n"},
      {"longer", "a\nb\n", "a\r\nb\r\nc\r\n"},
      {"longer than a block", "x\r\n", std::string(3 * platform::kTextBlock + 5, 'y')},
      {"the same length", "old\r\n", "new\r\n"},
      {"emptied", "old\r\n", ""},
      {"from empty", "", "new\r\n"},
  };
  for (const auto& c : cases) {
    fs::create_directory("ro");
    MakeFile("ro/door.sys", c.old_bytes);
    chmod("ro/door.sys", 0666);
    struct stat before {};
    ASSERT_EQ(stat("ro/door.sys", &before), 0);
    const int error = ErrorNumberInChild(
        [&] {
          chmod("ro", 0555);
          SystemFiles().Hold("RO/DOOR.SYS")->Replace(c.new_bytes);
        },
        true);
    // Write permission comes back before the possible skip, because removing "ro" needs it to
    // delete the file inside.
    chmod("ro", 0755);
    if (error == kCannotDropPrivileges) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(error, 0) << c.what;
    EXPECT_TRUE(dir.Read("ro/door.sys") == c.new_bytes) << c.what;
    struct stat after {};
    ASSERT_EQ(stat("ro/door.sys", &after), 0);
    // The same inode shows that the bytes went into the existing file; a new file renamed over it
    // would bring a different one.
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    EXPECT_EQ(after.st_uid, before.st_uid) << c.what;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
    EXPECT_EQ(Names("ro"), std::set<std::string>{"door.sys"}) << c.what;
    fs::remove_all("ro");
  }
}

// Without /proc the unnamed new file could not be named: a named one takes the name as before,
// the door's own not taken for a leftover.
TEST(FilesReplace, WithoutProcANamedNewFileTakesTheName) {
  TempDir dir;
  MakeFile("door.sys", "old\r\n");
  chmod("door.sys", 0640);
  constexpr int kProcStays = 251;
  const int error = ErrorNumberInChild(
      [] {
        // The order matters: a mount namespace of its own first, then private propagation so that
        // nothing mounted here spreads back, and only then an empty tmpfs over /proc. All of it
        // disappears with the child. It needs privileges, hence the false below.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
          // Leaves from inside `op`, past ErrorNumberOf, so the parent receives 251 as it is and
          // skips the test.
          _exit(kProcStays);
        }
        SystemFiles().Hold("door.sys")->Replace("new\r\n");
      },
      false);
  if (error == kProcStays) GTEST_SKIP() << "cannot hide /proc here";
  EXPECT_EQ(error, 0);
  EXPECT_EQ(dir.Read("door.sys"), "new\r\n");
  struct stat st {};
  ASSERT_EQ(stat("door.sys", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names("."), std::set<std::string>{"door.sys"});
}

// A door killed between naming its new file and the rename leaves that name, which the next
// write-back removes; no other name: not a live door's (another user's answers EPERM), not its
// own, none off the door's own pattern, no link or directory.
TEST(FilesReplace, RemovesOnlyTheNewFilesOfDoorsGone) {
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const pid_t child = fork();
  if (child == 0) _exit(0);
  // Reaping the child frees its number. Left as a zombie it would still count as an existing
  // process, and its file would look like a live door's.
  waitpid(child, nullptr, 0);
  const std::string gone = std::to_string(child);
  const std::string live = std::to_string(getpid());  // the test's, another user's to nobody
  // The pattern is a dot, the exact file name, the process number and eight lower-case hex digits.
  // Each kept entry misses one point: a live process, seven digits, capitals, an extra suffix,
  // another name or case, or no leading dot.
  const struct {
    std::string name;
    bool removed;
  } names[] = {
      {".door.sys." + gone + ".0123abcd", true},    {".door.sys." + live + ".0123abcd", false},
      {".door.sys." + gone + ".0123abc", false},    {".door.sys." + gone + ".0123ABCD", false},
      {".door.sys." + gone + ".0123abcd.x", false}, {".DOOR.SYS." + gone + ".0123abcd", false},
      {".other.sys." + gone + ".0123abcd", false},  {"door.sys." + gone + ".0123abcd", false},
  };
  MakeFile("door.sys", "old\r\n");
  for (const auto& n : names) MakeFile(n.name, "a caller's record\r\n");
  // These two names fit the pattern of a door that is gone, so it is their kind alone that must
  // keep them.
  const std::string link = ".door.sys." + gone + ".00000001";
  const std::string directory = ".door.sys." + gone + ".00000002";
  fs::create_symlink("door.sys", link);
  fs::create_directory(directory);
  // As root the child turns into user 65534, who must own the directory to make and remove names
  // there.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(".", 65534, 65534), 0);
    ASSERT_EQ(chown("door.sys", 65534, 65534), 0);
  }
  const int error = ErrorNumberInChild(
      [] {
        // Holds the child's own process number, which is known only after the fork, so the file
        // has to be made here.
        const std::string own = ".door.sys." + std::to_string(getpid()) + ".0123abcd";
        close(open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
        SystemFiles().Hold("door.sys")->Replace("new\r\n");
        // The unlink is both check and cleanup: it fails if Replace took the file away, and
        // otherwise keeps it out of the final listing. The exception is no DoorFailure, so it
        // arrives as 255 and fails the test.
        if (unlink(own.c_str()) != 0) throw std::runtime_error("its own name was removed");
      },
      true);
  if (error == kCannotDropPrivileges) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(error, 0);
  EXPECT_EQ(dir.Read("door.sys"), "new\r\n");
  std::set<std::string> kept{"door.sys", link, directory};
  for (const auto& n : names) {
    if (!n.removed) kept.insert(n.name);
  }
  EXPECT_EQ(Names("."), kept);
}

struct ReplaceFailure {
  const char* name;
  std::string target;       // replaced; its directory is checked for leftovers
  bool in_child_as_nobody;  // else in a child as the test's own user
  std::function<void()> setup;
  int error;  // -1: any door error
};

void PrintTo(const ReplaceFailure& c, std::ostream* os) {
  *os << c.name;
}

class FilesReplaceFailure : public ::testing::TestWithParam<ReplaceFailure> {};

// Whatever way the write fails, the target's directory must list the same names as before and all
// three files must still read "original", not just the one aimed at.
TEST_P(FilesReplaceFailure, LeavesTheOriginalAndNoTemporary) {
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  MakeFile("door.sys", "original");
  MakeFile("ro/door.sys", "original");
  chmod("ro/door.sys", 0444);
  MakeFile("ro/shared.sys", "original");
  chmod("ro/shared.sys", 0666);  // written in place: the directory takes no new file
  fs::create_directory("door.dir");
  const ReplaceFailure& c = GetParam();
  std::string parent = fs::path(c.target).parent_path().string();
  if (parent.empty()) parent = ".";
  std::set<std::string> before = Names(parent);
  int error = ErrorNumberInChild(
      [&] {
        c.setup();
        // 100000 bytes go well past the 4096-byte limit some cases set, so the write stops after
        // it has begun.
        SystemFiles().Hold(c.target)->Replace(std::string(100000, 'n'));
      },
      c.in_child_as_nobody);
  chmod("ro", 0755);
  if (error == kCannotDropPrivileges) GTEST_SKIP() << "cannot run as an unprivileged user";
  if (c.error < 0) {
    EXPECT_GT(error, 0);
  } else {
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(Names(parent), before);
  EXPECT_EQ(dir.Read("door.sys"), "original");
  EXPECT_EQ(dir.Read("ro/door.sys"), "original");
  EXPECT_EQ(dir.Read("ro/shared.sys"), "original");
  EXPECT_TRUE(fs::is_directory("door.dir"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, FilesReplaceFailure,
    ::testing::Values(ReplaceFailure{"FileSizeLimit", "DOOR.SYS", false,
                                     [] {
                                       // Exceeding the limit raises SIGXFSZ, which kills the
                                       // process by default. Ignored, the write fails with an
                                       // error that the door can report as 61.
                                       signal(SIGXFSZ, SIG_IGN);
                                       rlimit limit{4096, 4096};
                                       setrlimit(RLIMIT_FSIZE, &limit);
                                     },
                                     61},
                      ReplaceFailure{"TargetIsADirectory", "door.dir", false, [] {}, -1},
                      ReplaceFailure{"ReadOnlyDirectory", "ro/door.sys", true,
                                     [] { chmod("ro", 0555); }, 70},
                      // Stopped at the limit part way: the old bytes are put back.
                      ReplaceFailure{"FileSizeLimitInPlace", "ro/shared.sys", true,
                                     [] {
                                       // The eight bytes of "original" lie well under the limit,
                                       // so it does not stand in the way of putting them back.
                                       chmod("ro", 0555);
                                       signal(SIGXFSZ, SIG_IGN);
                                       rlimit limit{4096, 4096};
                                       setrlimit(RLIMIT_FSIZE, &limit);
                                     },
                                     61}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FilesRemoveAndList, SeeRegularFilesThroughTheirNamesOnDisk) {
  TempDir dir;
  MakeFile("bul/BUL1", "a");
  MakeFile("bul/bul2", "b");
  MakeFile("bul/gone", "c");
  fs::create_directory("bul/sub");
  // A link's target is read from the link's own directory, so "BUL1" means "bul/BUL1".
  fs::create_symlink("BUL1", "bul/link");
  fs::create_symlink("nowhere", "bul/dead");
  // UTIME_OMIT leaves the access time alone and sets the modification time only. The link is
  // expected to show the same time, which proves that listing follows it to the file.
  timespec times[2] = {{0, UTIME_OMIT}, {1766311200, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "bul/BUL1", times, 0), 0);
  SystemFiles files;
  files.Remove("BUL\\GONE");
  std::vector<platform::DirectoryEntry> entries = files.List("BUL");
  // The test relies on no particular order from List. By bytes it is "BUL1", "bul2", "link"; "sub"
  // is a directory, "dead" leads nowhere and "gone" was removed.
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "BUL1");
  EXPECT_EQ(entries[0].mtime, 1766311200);
  EXPECT_EQ(entries[1].name, "bul2");
  EXPECT_EQ(entries[2].name, "link");
  EXPECT_EQ(entries[2].mtime, 1766311200);
}

}  // namespace
}  // namespace kestrel
