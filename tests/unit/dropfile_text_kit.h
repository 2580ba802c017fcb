// What the tests of the text drop files share: a board's node directory, a door that reads and
// writes one drop file there as start-up and the orderly end do, tables of line cases, the
// real boards' files, and the checks every format must pass (board shapes, failed writes, bad
// bytes).
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "door/door.h"
#include "dropfile/caller_record.h"
#include "platform/text.h"
#include "support/fakes.h"
#include "unit/drop_file_run.h"

namespace kestrel::dropfile_test {

using C = CallerRecord;

inline constexpr platform::LocalTime kNow{2026, 12, 21, 14, 37, 5};  // "14:37", minute 877

inline std::string Joined(const std::vector<std::string>& lines, std::string_view end) {
  std::string bytes;
  for (const std::string& line : lines) bytes.append(line).append(end);
  return bytes;
}

using testing::CrLf;
using testing::LogStart;

// Lines ended by CR LF or LF alone; a last line without an end is a line.
inline std::vector<std::string> LinesOf(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const size_t lf = bytes.find('\n');
    std::string line(bytes.substr(0, lf));
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
  }
  return lines;
}

// `lines` with the given lines replaced.
inline std::vector<std::string> Changed(std::vector<std::string> lines,
                                        const std::vector<std::pair<int, std::string>>& changes) {
  for (const auto& [line, text] : changes) lines[static_cast<size_t>(line - 1)] = text;
  return lines;
}

// The first `count` lines, empty ones added when there are fewer.
inline std::vector<std::string> First(std::vector<std::string> lines, size_t count) {
  lines.resize(count);
  return lines;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A drop file that real board software wrote (tests/fixtures/real-boards).
inline std::string RealBoardFile(const std::string& relative) {
  const std::string bytes = ReadBytes(std::string(KESTREL_FIXTURES) + "/real-boards/" + relative);
  EXPECT_FALSE(bytes.empty()) << relative;
  return bytes;
}

struct Format {
  const char* name;  // as configured, upper case
  void (*read)(Door&);
  void (*write)(Door&);
  int16_t location;
  std::map<std::string, std::string> beside = {};  // other files the reader needs
};

struct Outcome {
  bool ended = false;  // the door ended (through the error trap)
  std::string log;     // PORTER.ERR
};

inline void ExpectTrapped(const Outcome& out, int error, int location, const std::string& what) {
  EXPECT_TRUE(out.ended) << what;
  EXPECT_EQ(out.log.rfind(LogStart(error, location), 0), 0u) << what << ": " << out.log;
  EXPECT_EQ(out.log.find("\r\n"), out.log.size() - 2) << what << ": one line";
}

// A board's node directory, node1/, inside a fresh current directory (where the error log
// goes), and one door over it that starts with an empty caller record.
class Session {
 public:
  // `args`: the door's command line ("FD" as the recipes start the door).
  explicit Session(const Format& format, std::vector<std::string> args = {"door.cfg"})
      : format_(format), t(std::move(args)) {
    t.door->frame.CarrierEventArmed = false;  // start-up's, before the waits watch the call
    t.door->frame.TimeWatched = false;
    std::filesystem::create_directory(Dir());
    for (const auto& [name, bytes] : format.beside) Put(name, bytes);
    t.clock.Set(kNow);
  }

  std::string Dir() const { return dir_.path() + "/node1"; }
  // A name in node1/ as start-up names it: the whole path in upper case.
  std::string Path(const std::string& name) const { return platform::ToUpper(Dir() + "/" + name); }
  void Put(const std::string& name, const std::string& bytes) const {
    dir_.Write("node1/" + name, bytes);
  }
  std::string Get(const std::string& name) const { return dir_.Read("node1/" + name); }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Dir())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // The drop file `bytes` under `disk_name` (the format's name unless given), read as start-up
  // reads it: a fresh record, the path in upper case, then LocalMode from BaudRate.
  Outcome Read(const std::string& bytes, const std::string& disk_name = "") {
    Put(disk_name.empty() ? format_.name : disk_name, bytes);
    return ReadAsIs(disk_name);
  }
  // The same over whatever node1/ holds.
  Outcome ReadAsIs(const std::string& disk_name = "") {
    disk_ = disk_name.empty() ? format_.name : disk_name;
    rec() = CallerRecord{};
    rec().DropFilePath = Path(disk_);
    Outcome out = Attempt(format_.read);
    if (!out.ended) rec().LocalMode = rec().BaudRate == "LOCAL" ? 1 : 0;
    return out;
  }
  Outcome Write() { return Attempt(format_.write); }
  // The drop file as it is on disk now.
  std::string Written() const { return Get(disk_); }
  // Reads `bytes`, writes it back unchanged but for the minutes left, and gives what was written.
  std::string RoundTrip(const std::string& bytes, int16_t minutes_left,
                        const std::string& disk_name = "") {
    const Outcome read = Read(bytes, disk_name);
    EXPECT_FALSE(read.ended) << read.log;
    rec().MinutesLeft = minutes_left;
    const Outcome written = Write();
    EXPECT_FALSE(written.ended) << written.log;
    return Written();
  }

  CallerRecord& rec() { return t.door->caller; }
  const std::string& disk_name() const { return disk_; }

 private:
  template <typename Step>
  Outcome Attempt(Step step) {
    std::filesystem::remove(dir_.path() + "/PORTER.ERR");
    Outcome out;
    try {
      step(*t.door);
    } catch (const DoorExit&) {
      out.ended = true;
    }
    out.log = dir_.Read("PORTER.ERR");
    return out;
  }

  testing::TempDir dir_;
  const Format& format_;
  std::string disk_;

 public:
  testing::TestDoor t;
};

// A field of the record, or (monostate) the retained line of the case.
using Target = std::variant<std::monostate, std::string C::*, int16_t C::*, int32_t C::*, bool C::*,
                            DropFileKind C::*>;
inline constexpr Target kKept{};

inline std::string Show(const CallerRecord& rec, const Target& target, int line) {
  return std::visit(
      [&](auto m) -> std::string {
        if constexpr (std::is_same_v<decltype(m), std::monostate>) {
          return rec.Retained.Has(line) ? rec.Retained.Text(line) : "(not kept)";
        } else {
          return testing::ShowValue(rec.*m);
        }
      },
      target);
}

// `text` on `line` of the drop file makes `target` `expected`. Line 0: a value the format fixes
// or derives, with no line of its own.
struct LineCase {
  int line;
  std::string text;
  Target target;
  std::string expected;
};

// The file's lines from the cases: each case's text on its line, lines without a case empty.
inline std::vector<std::string> LinesFrom(std::span<const LineCase> cases, int count) {
  std::vector<std::string> lines(static_cast<size_t>(count));
  for (const LineCase& c : cases) {
    if (c.line > 0) lines[static_cast<size_t>(c.line - 1)] = c.text;
  }
  return lines;
}

// Reads the file written from `cases` and checks every case, and that exactly the lines with a
// kKept case are retained.
inline void ExpectEveryLine(const Format& format, std::span<const LineCase> cases, int count) {
  Session s(format);
  const Outcome out = s.Read(CrLf(LinesFrom(cases, count)));
  ASSERT_FALSE(out.ended) << out.log;
  std::set<int> kept;
  for (const LineCase& c : cases) {
    EXPECT_EQ(Show(s.rec(), c.target, c.line), c.expected)
        << "line " << c.line << " \"" << c.text << "\"";
    if (std::holds_alternative<std::monostate>(c.target)) kept.insert(c.line);
  }
  for (int line = 1; line <= count + 1; ++line) {
    EXPECT_EQ(s.rec().Retained.Has(line), kept.count(line) == 1) << "line " << line;
  }
}

// Each case replaces its line of `base` (line 0: `base` as it is) and checks its target.
inline void ExpectEachCase(const Format& format, const std::vector<std::string>& base,
                           std::span<const LineCase> cases) {
  for (const LineCase& c : cases) {
    std::vector<std::string> lines = base;
    if (c.line > 0) lines[static_cast<size_t>(c.line - 1)] = c.text;
    Session s(format);
    const Outcome out = s.Read(CrLf(lines));
    ASSERT_FALSE(out.ended) << out.log;
    EXPECT_EQ(Show(s.rec(), c.target, c.line), c.expected)
        << "line " << c.line << " \"" << c.text << "\"";
  }
}

// Each case's text on its line of `base` is a number too large for its field: error 6 at the
// reader's location.
inline void ExpectOverflows(const Format& format, const std::vector<std::string>& base,
                            std::span<const LineCase> cases) {
  for (const LineCase& c : cases) {
    std::vector<std::string> lines = base;
    lines[static_cast<size_t>(c.line - 1)] = c.text;
    Session s(format);
    ExpectTrapped(s.Read(CrLf(lines)), 6, format.location,
                  "line " + std::to_string(c.line) + " \"" + c.text + "\"");
  }
}

// The same file as boards on Linux hand it over: LF alone, no end on the last line, the name
// on disk in another case. Each reads and is written back as `expected`, under the name that
// exists, and nothing else is left in the directory.
inline void ExpectBoardShapes(const Format& format, const std::vector<std::string>& lines,
                              int16_t minutes_left, const std::string& expected) {
  const std::string crlf = CrLf(lines);
  const std::string lf = Joined(lines, "\n");
  std::string lower = platform::ToLower(format.name);
  std::string mixed = lower;
  mixed[0] = static_cast<char>(mixed[0] - 'a' + 'A');
  const struct {
    const char* what;
    std::string bytes, disk_name;
  } shapes[] = {
      {"CR LF", crlf, format.name},
      {"LF alone", lf, format.name},
      {"CR LF, none after the last line", crlf.substr(0, crlf.size() - 2), format.name},
      {"LF alone, none after the last line", lf.substr(0, lf.size() - 1), format.name},
      {"name in lower case", crlf, lower},
      {"name in mixed case, LF alone", lf, mixed},
  };
  for (const auto& shape : shapes) {
    Session s(format);
    s.Put(shape.disk_name, "");
    const std::set<std::string> before = s.Names();
    EXPECT_EQ(s.RoundTrip(shape.bytes, minutes_left, shape.disk_name), expected) << shape.what;
    EXPECT_EQ(s.Names(), before) << shape.what;
  }
}

// A real board's file read and written back: its own lines, padded with empty ones to
// `count`, but for the `changed` ones.
inline void ExpectRealBoardRoundTrip(const Format& format, const std::string& relative,
                                     size_t count, const std::map<int, std::string>& changed) {
  const std::string original = RealBoardFile(relative);
  std::vector<std::string> expected = LinesOf(original);
  expected.resize(count);
  for (const auto& [line, text] : changed) expected[static_cast<size_t>(line - 1)] = text;
  Session s(format);
  const std::string disk_name = std::filesystem::path(relative).filename().string();
  EXPECT_EQ(s.RoundTrip(original, 30, disk_name), CrLf(expected)) << relative;
}

// A write-back that fails (directory read-only, target now a directory, the file-size limit)
// ends in the error trap at location 0 and leaves the board's file as it was.
inline void ExpectFailedWritesLeaveTheFile(const Format& format, const std::string& bytes) {
  struct Failure {
    const char* what;
    int error;
    void (*spoil)(Session&);
    void (*mend)(Session&);
  };
  const Failure failures[] = {
      {"read-only directory", 70, [](Session& s) { ::chmod(s.Dir().c_str(), 0555); },
       [](Session& s) { ::chmod(s.Dir().c_str(), 0755); }},
      {"the file replaced by a directory", 75,
       [](Session& s) {
         std::filesystem::remove(s.Dir() + "/" + s.disk_name());
         std::filesystem::create_directory(s.Dir() + "/" + s.disk_name());
       },
       [](Session&) {}},
      {"file-size limit below the file", 61,
       [](Session&) {
         ::signal(SIGXFSZ, SIG_IGN);
         rlimit limit{};
         ::getrlimit(RLIMIT_FSIZE, &limit);
         limit.rlim_cur = 80;  // the error log's line still fits
         ::setrlimit(RLIMIT_FSIZE, &limit);
       },
       [](Session&) {
         rlimit limit{};
         ::getrlimit(RLIMIT_FSIZE, &limit);
         limit.rlim_cur = limit.rlim_max;
         ::setrlimit(RLIMIT_FSIZE, &limit);
         ::signal(SIGXFSZ, SIG_DFL);
       }},
  };
  ASSERT_GT(bytes.size(), 80u);
  for (const Failure& f : failures) {
    if (f.error == 70 && ::geteuid() == 0) continue;  // root writes anyway
    Session s(format);
    ASSERT_FALSE(s.Read(bytes).ended) << f.what;
    s.rec().MinutesLeft = 1;
    f.spoil(s);
    const std::set<std::string> before = s.Names();
    const Outcome out = s.Write();
    f.mend(s);
    ExpectTrapped(out, f.error, 0, f.what);
    EXPECT_EQ(s.Names(), before) << f.what << ": no file left behind";
    if (f.error != 75) {
      EXPECT_EQ(s.Written(), bytes) << f.what;
    }
  }
}

inline std::string RandomBytes(std::mt19937& random, size_t length, std::string_view alphabet) {
  std::string bytes(length, '\0');
  for (char& b : bytes) {
    b = alphabet.empty() ? static_cast<char>(random() & 0xff)
                         : alphabet[random() % alphabet.size()];
  }
  return bytes;
}

// Any bytes (empty, binary, huge lines, long numbers, LF or CR LF) are read or end in the error
// trap with error 6 at the reader's location; what was read is written back in one of `shapes`
// (line counts), every line ended by CR LF.
inline void ExpectAnyBytesReadOrTrapped(const Format& format, const std::set<size_t>& shapes) {
  std::mt19937 random(20261221);
  int trapped = 0;
  for (int round = 0; round < 150; ++round) {
    std::string bytes;
    switch (round % 4) {
      case 0:
        bytes = RandomBytes(random, random() % 3000, "");
        break;
      case 1:  // numbers of any length, blanks, words, line ends
        bytes = RandomBytes(random, random() % 1500, "0123456789999999-. YNCOM1:\r\n\n\n\n");
        break;
      case 2:
        bytes = RandomBytes(random, 100000 + random() % 5000, "x9 ") + "\r\n" +
                RandomBytes(random, random() % 200, "5\n");
        break;
      default:
        bytes = round % 8 == 3 ? "" : std::string(random() % 60, '\n');
        break;
    }
    Session s(format);
    const Outcome read = s.Read(bytes);
    const std::string what = "round " + std::to_string(round);
    if (read.ended) {
      ExpectTrapped(read, 6, format.location, what);
      ++trapped;
      continue;
    }
    s.rec().MinutesLeft = 5;
    const Outcome written = s.Write();
    ASSERT_FALSE(written.ended) << what << ": " << written.log;
    const std::string out = s.Written();
    size_t lf = 0, crlf = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      if (out[i] != '\n') continue;
      ++lf;
      if (i > 0 && out[i - 1] == '\r') ++crlf;
    }
    EXPECT_EQ(crlf, lf) << what;
    EXPECT_EQ(shapes.count(lf), 1u) << what << ": " << lf << " lines";
  }
  EXPECT_GT(trapped, 0) << "some numbers should have been too large";
}

}  // namespace kestrel::dropfile_test
