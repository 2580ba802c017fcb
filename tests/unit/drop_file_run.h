// What the tests of the text drop files share: a drop file in a temporary directory, a door whose
// caller record is as start-up leaves it before the reader, and the checks on how a run ended.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "door/door.h"
#include "dropfile/caller_record.h"
#include "dropfile/text_lines.h"
#include "platform/text.h"
#include "support/fakes.h"

namespace kestrel::testing {

using Member =
    std::variant<std::string CallerRecord::*, int16_t CallerRecord::*, int32_t CallerRecord::*,
                 bool CallerRecord::*, DropFileKind CallerRecord::*>;

// A value of the record as text: a number in decimal, a flag "true" or "false".
template <typename Value>
std::string ShowValue(const Value& value) {
  if constexpr (std::is_same_v<Value, std::string>) {
    return value;
  } else if constexpr (std::is_same_v<Value, bool>) {
    return value ? "true" : "false";
  } else {
    return std::to_string(static_cast<int64_t>(value));
  }
}

inline std::string Show(const CallerRecord& rec, Member field) {
  return std::visit([&](auto m) { return ShowValue(rec.*m); }, field);
}

// A field and the value it must hold, shown as text.
struct Expect {
  Member field;
  std::string value;
};

// Lines as a board on Linux may write them: LF alone, no end after the last.
inline std::string LfText(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : "\n") + lines[i];
  return text;
}

// The fixture's lines numbered from 1: `lines[0]` is unused.
inline std::vector<std::string> Numbered(const std::vector<std::string>& lines) {
  return {lines.begin() + 1, lines.end()};
}

// A drop file on disk in lower case, named by DropFilePath in upper case as start-up names it;
// every other field empty or 0, except those `ComPort` and `NodeNumber` tests set.
class DropFileRun {
 public:
  DropFileRun(const std::string& name, const std::string& bytes) : name_(platform::ToLower(name)) {
    dir.Write(name_, bytes);
    door().caller = CallerRecord{};
    door().frame.CarrierEventArmed = false;  // start-up's, before the waits watch the call
    door().frame.TimeWatched = false;
    door().caller.DropFilePath = platform::ToUpper(dir.path() + "/" + name);
  }

  Door& door() { return *t.door; }
  CallerRecord& rec() { return t.door->caller; }
  // Runs a reader or writer; false when it ended the door.
  bool Run(void (*routine)(Door&)) {
    try {
      routine(door());
      return true;
    } catch (const DoorExit&) {
      return false;
    }
  }
  std::string File() const { return dir.Read(name_); }
  std::string Log() const { return dir.Read("PORTER.ERR"); }

  // True when the run ended in the trap with exactly one log line for `error` at `location`.
  ::testing::AssertionResult Trapped(bool ran, int error, int location) const {
    const std::string log = Log();
    if (ran) return ::testing::AssertionFailure() << "the door did not end";
    if (log.rfind(LogStart(error, location), 0) != 0 || log.find("\r\n") != log.size() - 2) {
      return ::testing::AssertionFailure() << "log: " << log;
    }
    return ::testing::AssertionSuccess();
  }

  TempDir dir;  // first: the door's current directory
  TestDoor t;

 private:
  std::string name_;
};

// The fixture (line n at index n) read as CR LF and as LF alone, with the clock at `now` when
// given: every expected field holds its value, and `more` checks what else each run must show.
template <typename More>
void ExpectFixtureRead(const std::string& name, const std::vector<std::string>& fixture,
                       void (*read)(Door&), std::span<const Expect> expected, More&& more,
                       std::optional<platform::LocalTime> now = std::nullopt) {
  for (const std::string& bytes : {CrLf(Numbered(fixture)), LfText(Numbered(fixture))}) {
    DropFileRun run(name, bytes);
    if (now) run.t.clock.Set(*now);
    ASSERT_TRUE(run.Run(read)) << run.Log();
    for (const Expect& e : expected) EXPECT_EQ(Show(run.rec(), e.field), e.value) << e.value;
    more(run);
  }
}

// Random files of every shape: binary, NUL bytes, huge lines, blanks, numbers of every size.
inline std::string RandomDropFile(std::mt19937& random) {
  static const char* const kPieces[] = {"\r\n",        "\n", " ",    "0",     "9",
                                        "99999999999", "-1", "TRUE", "LOCAL", "KB",
                                        ",",           "Y",  "ANSI", ";",     "1"};
  std::string bytes;
  const int pieces = static_cast<int>(random() % 200);
  for (int i = 0; i < pieces; ++i) {
    switch (random() % 4) {
      case 0:
        bytes += static_cast<char>(random() & 0xff);
        break;
      case 1:
        bytes += kPieces[random() % std::size(kPieces)];
        break;
      case 2:
        bytes += std::to_string(static_cast<int64_t>(random()) - (1LL << 31));
        break;
      default:
        bytes += random() % 20 == 0 ? std::string(5000 + random() % 5000, 'x') : "\r\n";
    }
  }
  return bytes;
}

// Each (line, text) put in place of the fixture's line (`fixture[0]` unused) makes `read` end in
// the trap with error 6, overflow, at `location`.
inline void ExpectOverflowsTrap(const std::string& name, const std::vector<std::string>& fixture,
                                std::span<const std::pair<int, std::string>> cases,
                                void (*read)(Door&), int location) {
  for (const auto& [line, text] : cases) {
    std::vector<std::string> lines = fixture;
    lines[line] = text;
    DropFileRun run(name, CrLf(Numbered(lines)));
    EXPECT_TRUE(run.Trapped(run.Run(read), 6, location)) << line << " " << text;
  }
}

// A missing file is error 53 at `location`; random files are read, and then written back by
// `write` when there is one, or end in the trap with error 6.
inline void ExpectMissingAndRandomFiles(const std::string& name, void (*read)(Door&),
                                        void (*write)(Door&), int location) {
  DropFileRun missing("other", "");
  missing.rec().DropFilePath = missing.dir.path() + "/" + platform::ToUpper(name);
  EXPECT_TRUE(missing.Trapped(missing.Run(read), 53, location));

  std::mt19937 random(static_cast<unsigned>(location));
  for (int round = 0; round < 200; ++round) {
    DropFileRun run(name, RandomDropFile(random));
    if (!run.Run(read)) {
      EXPECT_TRUE(run.Trapped(false, 6, location)) << round;
    } else if (write != nullptr) {
      EXPECT_TRUE(run.Run(write)) << round << ": " << run.Log();
    }
  }
}

// Runs `step` in a child process whose files may not grow beyond `limit` bytes (as on a full
// disk); returns the child's exit status.
template <typename Step>
int InChildWithFileLimit(rlim_t limit, Step&& step) {
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit r{limit, limit};
    setrlimit(RLIMIT_FSIZE, &r);
    step();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace kestrel::testing
