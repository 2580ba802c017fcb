// CloseDoor: the farewell and its indent, the two modes, the write-back or its absence, the
// local end, and a hang-up while the farewell is being sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/close_door.h"
#include "door/start_up.h"
#include "dropfile/registry.h"
#include "support/fakes.h"

#define ESC "\x1b"

namespace kestrel {
namespace {

using testing::TempDir;
using testing::TestDoor;

std::string Blanks(size_t n) {
  return std::string(n, ' ');
}

using testing::CrLf;

// A DOOR.SYS of 32 lines in the form its writer gives, so only the minutes left (19) change.
// clang-format off
const std::vector<std::string> kDoorSys = {
    "COM1:",    "38400",           "8",        "1",             "38400",   // 1-5
    "Y",        "N",               "Y",        "Y",                        // 6-9
    "JANE DOE", "SPRINGFIELD, IL", "555-0100", "555-0199",      "SECRET",  // 10-14
    "20",       "7",               "12-20-26", "0",             "60",      // 15-19
    "GR",       "23",              "N",        "1,2,3,4,5,6,7",            // 20-23
    "1",        "12-31-27",        "1",        "Z",             "3",       // 24-28
    "4",        "0",               "1024",     "07-04-71",                 // 29-32
};
// clang-format on

std::vector<std::string> WithMinutesLeft(std::vector<std::string> lines, int minutes) {
  lines[19 - 1] = std::to_string(minutes);
  return lines;
}

// A door at its end, its current directory a fresh one that holds the drop file.
struct DoorAtItsEnd {
  explicit DoorAtItsEnd(std::vector<std::string> args = {"door.cfg"}) : t(std::move(args)) {
    rec().DoorName = "Kestrel Almanac";
    rec().BoardName = "Test Board";
  }
  CallerRecord& rec() { return t.door->caller; }
  // The drop file put on disk and read as start-up reads it.
  void Read(const std::string& name, const std::string& bytes, void (*reader)(Door&)) {
    dir.Write(name, bytes);
    rec().DropFilePath = dir.path() + "/" + name;
    reader(*t.door);
  }
  void Close(Ending ending = Ending::kSaid) { CloseDoor(*t.door, ending); }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      names.insert(e.path().filename().string());
    }
    return names;
  }
  bool Sent(std::string_view text) const { return t.sent().find(text) != std::string::npos; }

  TempDir dir;  // first: the door's current directory
  TestDoor t;
};

TEST(CloseDoorTest, FarewellIndentForACallerWithoutAnsi) {
  struct Case {
    size_t door_name_length;
    std::string board, shown_board;
    size_t thanks_indent, wait_indent;
  };
  // "Thank YOU FOR USING " is 20 characters, "PLEASE WAIT WHILE " + " RELOADS." 27.
  const Case cases[] = {
      {46, "Test Board", "Test Board", 7, 22},   // 14 / 2; the board's 43 / 2 goes up to 22
      {45, "Test Board", "Test Board", 8, 22},   // 7.5 goes up to the even 8
      {47, "Test Board", "Test Board", 6, 22},   // 6.5 goes down to the even 6
      {70, "Test Board", "Test Board", 1, 22},   // cut to 78: never a negative indent
      {15, "  Test BBS  ", "Test BBS", 22, 22},  // trimmed: 22.5 goes down to 22
      {15, std::string(65, 'B'), std::string(65, 'B'), 22, 1},
  };
  for (const Case& c : cases) {
    DoorAtItsEnd e;
    e.rec().AnsiActive = false;
    e.rec().GraphicsMode = false;
    e.rec().DropFileType = kChainTxt;
    e.rec().DoorName = std::string(c.door_name_length, 'x');
    e.rec().BoardName = c.board;
    e.Close();
    EXPECT_EQ(e.t.sent(), "\r\n" + Blanks(c.thanks_indent) + "Thank you for using " +
                              e.rec().DoorName + "\r\n\r\n" + Blanks(c.wait_indent) +
                              "Please wait while " + c.shown_board + " reloads. \r\n")
        << c.door_name_length << " " << c.board;
  }
}

TEST(CloseDoorTest, AnsiFarewellIsCentredByDisplay) {
  DoorAtItsEnd e;
  e.rec().DropFileType = kChainTxt;
  e.rec().BoardName = " Test Board ";
  e.t.door->out.cursor.CursorRow = 5;
  e.Close();
  const console::Screen& s = e.t.screen();
  // 35 and 37 visible characters: the colour codes take no column.
  EXPECT_EQ(s.RowText(6).substr(21, 35), "Thank you for using Kestrel Almanac");
  EXPECT_EQ(s.AttrAt(6, 22), 0x0E);  // yellow
  EXPECT_EQ(s.AttrAt(6, 42), 0x0C);  // "^": the door's name in light red
  EXPECT_EQ(s.RowText(8).substr(20, 38), "Please wait while Test Board reloads. ");
  EXPECT_EQ(s.AttrAt(8, 21), 0x0B);  // light cyan
  EXPECT_EQ(s.AttrAt(8, 39), 0x0D);  // "|": the board's name in light magenta
  EXPECT_EQ(s.AttrAt(8, 58), 0x0F);  // the closing blank in bright white
  EXPECT_TRUE(e.Sent(ESC "[6;22f")) << e.t.sent();
  EXPECT_TRUE(e.Sent(ESC "[8;21f")) << e.t.sent();
}

TEST(CloseDoorTest, OnlyAnEndThatSaysGoodbyeSendsTheFarewell) {
  for (const Ending ending :
       {Ending::kSaid, Ending::kSkipped, Ending::kCarrierLost, Ending::kTimeUp, Ending::kInactivity,
        Ending::kSysopDrop, Ending::kSilentLine}) {
    const bool farewell = SaysGoodbye(ending);
    DoorAtItsEnd e;
    e.rec().DropFileType = kChainTxt;
    e.Close(ending);
    if (farewell) {
      EXPECT_TRUE(e.Sent("Thank you for using"));
      EXPECT_TRUE(e.Sent("Please wait while"));
    } else if (ending == Ending::kSkipped) {
      EXPECT_EQ(e.t.sent(), "");
    } else if (ending == Ending::kSilentLine) {
      // One clear line, and the sysop's log says why the connection went.
      EXPECT_TRUE(e.Sent("Nothing was received from your terminal in a minute: goodbye."));
      EXPECT_FALSE(e.Sent("Thank you for using"));
      EXPECT_NE(e.t.door->exit_report.find("nothing came from the caller"), std::string::npos);
    } else {
      EXPECT_FALSE(e.Sent("Thank you for using"));
    }
    EXPECT_EQ(e.t.port.close_count, 1) << static_cast<int>(ending);
  }
}

TEST(CloseDoorTest, LocalRunReturnsToDosAndLeavesTheDropFile) {
  DoorAtItsEnd e({"door.cfg", "LOCAL"});
  const std::string original = CrLf(kDoorSys);
  e.Read("DOOR.SYS", original, testing::ReadAs<DropFileKind::kDoorSys>);
  e.rec().MinutesLeft = 5;
  e.Close();
  EXPECT_EQ(e.t.screen().RowText(1), Blanks(80));
  EXPECT_EQ(e.t.screen().RowText(2), "Returning you to DOS" + Blanks(60));
  EXPECT_EQ(e.t.sent(), "");
  EXPECT_EQ(e.dir.Read("DOOR.SYS"), original);
  EXPECT_EQ(e.Names(), std::set<std::string>{"DOOR.SYS"});
}

TEST(CloseDoorTest, NoDropFileReadAfterTheSystemCheckFails) {
  DoorAtItsEnd e;
  e.t.env.os_major = 2;
  EXPECT_EQ(testing::EndOf(*e.t.door, [&] { OpenDoor(*e.t.door); }), Ending::kSkipped);
  const console::Screen& s = e.t.screen();
  EXPECT_EQ(s.RowText(20).substr(19, 27), "Error writing System File!!");
  EXPECT_NE(s.RowText(8).find('#'), std::string::npos) << "the big ERROR!";
  EXPECT_EQ(e.t.sent(), "");
  EXPECT_TRUE(e.Names().empty());
}

TEST(CloseDoorTest, ChainTxtAndGtuserBbsAreNotWrittenBack) {
  std::vector<std::string> chain(29, "0");
  chain[1 - 1] = "1";
  chain[3 - 1] = "JANE DOE";
  chain[16 - 1] = "3600";
  chain[20 - 1] = "38400";
  chain[21 - 1] = "1";
  const struct {
    const char* name;
    void (*reader)(Door&);
    std::string bytes;
  } cases[] = {
      {"CHAIN.TXT", testing::ReadAs<DropFileKind::kChainTxt>, CrLf(chain)},
      {"GTUSER.BBS", testing::ReadAs<DropFileKind::kGtuserBbs>,
       "A JANE DOE X 38400,38400 ANSI 12-20-26 60 90 X 10:00\r\n"},
  };
  for (const auto& c : cases) {
    DoorAtItsEnd e;
    e.Read(c.name, c.bytes, c.reader);
    e.rec().MinutesLeft = 1;
    e.Close();
    EXPECT_EQ(e.dir.Read(c.name), c.bytes) << c.name;
    EXPECT_EQ(e.Names(), std::set<std::string>{c.name}) << c.name;
    EXPECT_TRUE(e.Sent("Please wait while")) << c.name;
    EXPECT_EQ(e.t.screen().RowText(20), Blanks(80)) << c.name << ": no write error shown";
    EXPECT_EQ(e.t.port.close_count, 1) << c.name;
  }
}

// The farewell is on its way before the board can have the drop file back, and the file says
// the minutes the clock leaves, not the last the status line worked out.
TEST(CloseDoorTest, TheFarewellGoesBeforeTheWriteBackOfTheMinutesTrulyLeft) {
  DoorAtItsEnd e;
  e.Read("DOOR.SYS", CrLf(kDoorSys), testing::ReadAs<DropFileKind::kDoorSys>);
  e.t.door->frame.StartMinute = 600;
  e.t.clock.Advance(18 * 60 * 1000);
  e.rec().MinutesLeft = 60;  // stale
  bool farewell_flushed_before_write_back = false;
  e.t.port.on_flush = [&] {
    if (e.Sent("reloads.") && e.dir.Read("DOOR.SYS") == CrLf(kDoorSys)) {
      farewell_flushed_before_write_back = true;
    }
  };
  e.Close();
  EXPECT_TRUE(farewell_flushed_before_write_back);
  EXPECT_EQ(e.dir.Read("DOOR.SYS"), CrLf(WithMinutesLeft(kDoorSys, 42)));
}

TEST(CloseDoorTest, HangUpDuringTheFarewellStillWritesTheDropFileBack) {
  DoorAtItsEnd e;
  e.Read("DOOR.SYS", CrLf(kDoorSys), testing::ReadAs<DropFileKind::kDoorSys>);
  e.rec().AnsiActive = false;
  // 18 minutes into a call of 60, as start-up and the status line leave it.
  e.t.door->frame.StartMinute = 600;
  e.t.door->frame.CarrierEventArmed = true;
  e.t.clock.Advance(18 * 60 * 1000);
  e.rec().MinutesLeft = 42;
  e.t.port.on_send = [&](std::string_view text) {
    if (text.find("Thank you for using") != std::string_view::npos) e.t.port.HangUp();
  };
  e.Close();
  EXPECT_TRUE(e.Sent("Thank you for using Kestrel Almanac"));
  EXPECT_FALSE(e.Sent("Please wait while"));
  EXPECT_EQ(e.dir.Read("DOOR.SYS"), CrLf(WithMinutesLeft(kDoorSys, 42)));
  EXPECT_EQ(e.Names(), std::set<std::string>{"DOOR.SYS"});
  EXPECT_NE(e.t.screen().RowText(10).find("Carrier lost ... Loading Test Board"),
            std::string::npos);
  // The first entry never resumes: the port is released once.
  EXPECT_EQ(e.t.port.close_count, 1);
}

}  // namespace
}  // namespace kestrel
