// The PCBoard write-back over board files built here from the record layouts: each record is
// written in place, and every byte the door does not set is the board's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "door/door.h"
#include "dropfile/registry.h"
#include "pcboard_board.h"
#include "support/fakes.h"

namespace kestrel {
namespace {

using namespace std::string_literals;
using namespace pcboard_files;

std::string Int16Bytes(int16_t value) {
  return Record(2, ' ').Int16(0, value).bytes();
}

std::string Padded(const std::string& text, size_t width) {
  return text + std::string(width - text.size(), ' ');
}

// Every byte differs from its neighbours, so a byte written at the wrong place shows.
Record Pattern(size_t length, int seed) {
  Record r(length, ' ');
  for (size_t i = 0; i < length; ++i) r.Put(i, std::string(1, static_cast<char>(i * seed + 1)));
  return r;
}

// A board's files as the board wrote them: the fields the door writes back hold what the door
// reads from them, the other bytes a pattern.
void FillBoard(Board& board) {
  board.pcb_sys = Pattern(128, 7)
                      .Put(0, "-1 0 0-1 -1Y 19200")
                      .Put(18, "2400 ")
                      .Int16(23, kCallerRecord)
                      .Int16(54, 12)
                      .Int16(63, 512)
                      .Put(80, "SP  ")
                      .Int16(109, 45)
                      .bytes();
  board.users[kCallerRecord - 1] = Pattern(400, 13)
                                       .Put(25, Padded("Springfield", 24))
                                       .Put(61, Padded("555-0100", 13))
                                       .Put(74, Padded("555-0199", 13))
                                       .Put(87, "941221")
                                       .Put(98, "YZ")
                                       .Put(101, "941220\x6e"s)
                                       .Int16(108, 77)
                                       .Put(110, "\x17")
                                       .Int16(111, 5)
                                       .Int16(113, 9)
                                       .Put(123, Padded("Likes cats", 30))
                                       .Put(185, "991231");
  // USERS.SYS holds the same caller, so the users record it writes back is the board's too.
  board.users_sys = Pattern(258, 3)
                        .Put(39, "\0"s)
                        .Put(66, "Springfield" + std::string(14, '\0'))
                        .Put(104, Padded("555-0100", 14))
                        .Put(118, Padded("555-0199", 14))
                        .Put(134, "09:30 \x01Z"s)
                        .Int16(145, 110)
                        .Int16(147, 77)
                        .Put(149, "\x17")
                        .Int16(150, 5)
                        .Int16(152, 9)
                        .Put(158, "Likes cats" + std::string(21, '\0'))
                        .Int16(220, 40)
                        .bytes();
}

enum class File { kPcbSys, kUsers, kUsersSys };

// The board's files after a run: read as start-up does, changed by `change`, written back.
struct PcbRun {
  PcbRun(Board& board, int16_t type, const std::function<void(CallerRecord&)>& change)
      : board(board) {
    board.Write();
    before = Files();
    t.clock.Set({2026, 12, 21, 14, 3, 22});
    CallerRecord& rec = t.door->caller;
    rec = CallerRecord{};
    rec.DropFilePath = board.Upper(type == 1 ? "PCBOARD.SYS" : "USERS.SYS");
    try {
      type == 1 ? testing::ReadAs<DropFileKind::kPcboardSys>(*t.door)
                : testing::ReadAs<DropFileKind::kUsersSys>(*t.door);
    } catch (const DoorExit&) {
      ADD_FAILURE() << "the reader ended the door: " << Log();
      return;
    }
    change(rec);
    try {
      type == 1 ? testing::WriteBack(*t.door) : testing::WriteBack(*t.door);
      wrote = true;
    } catch (const DoorExit&) {
    }
  }
  std::vector<std::string> Files() const {
    return {board.dir.Read("pcboard.sys"), board.dir.Read("main/users"),
            board.dir.Read("users.sys")};
  }
  std::string Log() const { return board.dir.Read("PORTER.ERR"); }

  Board& board;
  testing::TestDoor t;
  std::vector<std::string> before;
  bool wrote = false;
};

struct Change {
  File file;
  size_t offset;  // in the caller's record of its file
  std::string bytes;
};

// `files` with each change put in place.
std::vector<std::string> Changed(std::vector<std::string> files,
                                 const std::vector<Change>& changes) {
  for (const Change& c : changes) {
    const size_t base = c.file == File::kUsers ? (kCallerRecord - 1) * 400 : 0;
    files[static_cast<size_t>(c.file)].replace(base + c.offset, c.bytes.size(), c.bytes);
  }
  return files;
}

void DuringTheRun(CallerRecord& rec) {
  rec.MinutesLeft = 17;
  rec.MinutesUsed = 20;
  rec.SecurityLevel = 111;
  rec.LocalDisplay = false;
  rec.PrinterOn = true;
  rec.PageBell = true;
  rec.CallerAlarm = false;
  rec.SysopFlag = "X";
  rec.TimeAdjust = 5;
}

TEST(PcboardWriteTest, OnlyTheNamedOffsetsChange) {
  const std::vector<Change> both = {
      {File::kPcbSys, 0, " 0-1-1 0X"},
      {File::kPcbSys, 54, Int16Bytes(20)},
      {File::kPcbSys, 109, Int16Bytes(17)},
      {File::kUsers, 107, "\x6f"},
  };
  // USERS.SYS: the mark, the time of day, the level, today's minutes plus the sysop's 5, and
  // the day number of 31 December 1999.
  std::vector<Change> type2 = both;
  type2.insert(type2.end(), {{File::kUsersSys, 39, "\x01"},
                             {File::kUsersSys, 134, "14:03 "},
                             {File::kUsersSys, 145, Int16Bytes(111)},
                             {File::kUsersSys, 220, Int16Bytes(45)},
                             {File::kUsersSys, 222, "\xac\x8e"}});
  for (int16_t type : {1, 2}) {
    Board board;
    FillBoard(board);
    PcbRun run(board, type, DuringTheRun);
    ASSERT_TRUE(run.wrote) << type << ": " << run.Log();
    const std::vector<std::string> expected = Changed(run.before, type == 1 ? both : type2);
    const std::vector<std::string> after = run.Files();
    for (size_t f = 0; f < after.size(); ++f) {
      EXPECT_EQ(after[f], expected[f]) << "type " << type << ", file " << f;
    }
  }
}

struct PutCase {
  const char* what;
  std::vector<int16_t> types;
  std::function<void(CallerRecord&)> change;
  Change expected;
};

TEST(PcboardWriteTest, EachFieldIsCutPaddedOrNarrowedToItsBytes) {
  using F = File;
  const std::string long_city = "A city with a very long name";
  const std::string long_comment(35, 'c');
  const PutCase cases[] = {
      {"flag on", {1, 2}, [](auto& r) { r.PageBell = true; }, {F::kPcbSys, 4, "-1"}},
      {"flag off", {1, 2}, [](auto& r) { r.LocalDisplay = false; }, {F::kPcbSys, 0, " 0"}},
      {"no sysop flag", {1, 2}, [](auto& r) { r.SysopFlag = ""; }, {F::kPcbSys, 8, " "}},
      {"graphics", {1, 2}, [](auto& r) { r.GraphicsText = "N"; }, {F::kPcbSys, 11, "N"}},
      {"node chat", {1, 2}, [](auto& r) { r.NodeChatFlag = "C"; }, {F::kPcbSys, 12, "C"}},
      {"minutes used", {1, 2}, [](auto& r) { r.MinutesUsed = -2; }, {F::kPcbSys, 54, "\xfe\xff"}},
      {"under a kilobyte",
       {1, 2},
       [](auto& r) { r.DownloadByteLimit = 1023; },
       {F::kPcbSys, 63, "\0\0"s}},
      {"kilobytes, low 16 bits",
       {1, 2},
       [](auto& r) { r.DownloadByteLimit = 40000 * 1024; },
       {F::kPcbSys, 63, "\x40\x9c"}},
      {"language stripped", {1}, [](auto& r) { r.LanguageExt = " FR "; }, {F::kPcbSys, 80, "FR  "}},
      {"no language for type 2",
       {2},
       [](auto& r) { r.LanguageExt = " FR "; },
       {F::kPcbSys, 80, "SP  "}},
      {"no minutes left", {1, 2}, [](auto& r) { r.MinutesLeft = 0; }, {F::kPcbSys, 109, "\0\0"s}},
      {"city cut",
       {1, 2},
       [&](auto& r) { r.City = long_city; },
       {F::kUsers, 25, long_city.substr(0, 24)}},
      {"city padded", {1, 2}, [](auto& r) { r.City = ""; }, {F::kUsers, 25, std::string(24, ' ')}},
      {"phone cut",
       {1, 2},
       [](auto& r) { r.DataPhone = "555-0100-EXT-99"; },
       {F::kUsers, 61, "555-0100-EXT-"}},
      {"home phone", {1, 2}, [](auto& r) { r.HomePhone = "1"; }, {F::kUsers, 74, Padded("1", 13)}},
      {"call date",
       {1, 2},
       [](auto& r) { r.LastCallDate = "01-02-93"; },
       {F::kUsers, 87, "930102"}},
      {"no call date", {1, 2}, [](auto& r) { r.LastCallDate = ""; }, {F::kUsers, 87, "      "}},
      {"no expert letter", {1, 2}, [](auto& r) { r.ExpertMode = ""; }, {F::kUsers, 98, " "}},
      {"protocol", {1, 2}, [](auto& r) { r.Protocol = "ZX"; }, {F::kUsers, 99, "Z"}},
      {"scan date", {1, 2}, [](auto& r) { r.LastScanDate = "12345"; }, {F::kUsers, 101, "12345 "}},
      {"level 0", {1, 2}, [](auto& r) { r.SecurityLevel = 0; }, {F::kUsers, 107, "\0"s}},
      {"level 255", {1, 2}, [](auto& r) { r.SecurityLevel = 255; }, {F::kUsers, 107, "\xff"}},
      {"calls", {1, 2}, [](auto& r) { r.TimesOn = -1; }, {F::kUsers, 108, "\xff\xff"}},
      {"page length 255", {1, 2}, [](auto& r) { r.PageLength = 255; }, {F::kUsers, 110, "\xff"}},
      {"uploads, low 16 bits",
       {1, 2},
       [](auto& r) { r.Uploads = 70000; },
       {F::kUsers, 111, "\x70\x11"}},
      {"downloads, low 16 bits",
       {1, 2},
       [](auto& r) { r.Downloads = -70000; },
       {F::kUsers, 113, "\x90\xee"}},
      {"comment cut",
       {1, 2},
       [&](auto& r) { r.Comment = long_comment; },
       {F::kUsers, 123, std::string(30, 'c')}},
      {"expiration padded",
       {1, 2},
       [](auto& r) { r.ExpirationDate = "1231"; },
       {F::kUsers, 185, "1231  "}},
      {"users.sys protocol", {2}, [](auto& r) { r.Protocol = ""; }, {F::kUsersSys, 141, " "}},
      {"users.sys level",
       {2},
       [](auto& r) { r.SecurityLevel = 255; },
       {F::kUsersSys, 145, "\xff\0"s}},
      {"users.sys page length", {2}, [](auto& r) { r.PageLength = 0; }, {F::kUsersSys, 149, "\0"s}},
      {"users.sys uploads",
       {2},
       [](auto& r) { r.Uploads = 70000; },
       {F::kUsersSys, 150, "\x70\x11"}},
      {"users.sys downloads",
       {2},
       [](auto& r) { r.Downloads = 65535; },
       {F::kUsersSys, 152, "\xff\xff"}},
      {"minutes today less the sysop's 50",
       {2},
       [](auto& r) { r.TimeAdjust = -50; },
       {F::kUsersSys, 220, Int16Bytes(-10)}},
  };
  for (const PutCase& c : cases) {
    for (int16_t type : c.types) {
      Board board;
      FillBoard(board);
      PcbRun run(board, type, c.change);
      ASSERT_TRUE(run.wrote) << c.what << ": " << run.Log();
      const std::vector<std::string> after = run.Files();
      const size_t at =
          (c.expected.file == F::kUsers ? (kCallerRecord - 1) * 400 : 0) + c.expected.offset;
      EXPECT_EQ(after[static_cast<size_t>(c.expected.file)].substr(at, c.expected.bytes.size()),
                c.expected.bytes)
          << c.what << ", type " << type;
      EXPECT_EQ(after[1].size(), 1200u) << c.what;
    }
  }
}

TEST(PcboardWriteTest, TheUsersSysDayNumberOfAnExpirationDate) {
  // (year x 36525 - 69397500) / 100 + day + the month's offset, with no leap day; the low 16 bits.
  const std::pair<std::string, std::string> cases[] = {
      {"991231", "\xac\x8e"},   // 36524
      {"900101", "\x69\x80"},   // 32873
      {"960301", "\x34\x89"},   // 35124: March follows a 28-day February
      {"260101", "\x19\x25"},   // 9497
      {"000000", "\0\0"s},      // never expires
      {"001301", "\x01\x00"s},  // no month 13
      {"", "\0\0"s},
  };
  for (const auto& [date, bytes] : cases) {
    Board board;
    FillBoard(board);
    const std::string& expires = date;  // clang 14 cannot capture a structured binding
    PcbRun run(board, 2, [&](CallerRecord& r) { r.ExpirationDate = expires; });
    ASSERT_TRUE(run.wrote) << date << ": " << run.Log();
    EXPECT_EQ(run.Files()[2].substr(222, 2), bytes) << date;
  }
}

TEST(PcboardWriteTest, ALevelOrPageLengthOutsideAByteWritesNothing) {
  const std::function<void(CallerRecord&)> changes[] = {
      [](CallerRecord& r) { r.SecurityLevel = 256; },
      [](CallerRecord& r) { r.SecurityLevel = -1; },
      [](CallerRecord& r) { r.PageLength = 256; },
      [](CallerRecord& r) { r.PageLength = -1; },
  };
  for (const auto& change : changes) {
    for (int16_t type : {1, 2}) {
      Board board;
      FillBoard(board);
      PcbRun run(board, type, change);
      EXPECT_FALSE(run.wrote) << type;
      EXPECT_EQ(run.Log().rfind("Porter: ERROR #  6  in Line 0  ON ", 0), 0u) << run.Log();
      EXPECT_EQ(run.Files(), run.before) << type;
    }
  }
}

TEST(PcboardWriteTest, AFileGoneBeforeTheWriteIsTrapped) {
  struct Case {
    const char* gone;
    int16_t type;
    size_t unchanged;  // the file left as it was
  };
  const Case cases[] = {{"main/users", 1, 0}, {"main/users", 2, 2}, {"pcboard.sys", 2, 2}};
  for (const Case& c : cases) {
    Board board;
    FillBoard(board);
    PcbRun run(board, c.type, [&](CallerRecord& r) {
      DuringTheRun(r);
      std::filesystem::remove(board.dir.path() + "/" + c.gone);
    });
    EXPECT_FALSE(run.wrote) << c.gone;
    EXPECT_EQ(run.Log().rfind("Porter: ERROR #  53  in Line 0  ON ", 0), 0u) << run.Log();
    EXPECT_EQ(run.Files()[c.unchanged], run.before[c.unchanged]) << c.gone;
  }
}

}  // namespace
}  // namespace kestrel
