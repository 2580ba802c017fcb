/*
 * Checks the two status rows under the text area, 24 and 25, as cells on the fake console.
 * StatusLine recomputes the caller's minutes from the fake clock and draws the caller page;
 * StatusHelp flips frame.StatusHelpShown and draws the help page or brings the caller page back.
 * Tests start from one fully filled caller and change only the fields they are about, so the
 * expected columns depend on the fixture's values.
 */
#include <gtest/gtest.h>

#include "door/status_pages.h"
#include "support/fakes.h"

namespace kestrel {
namespace {

using testing::TestDoor;

// A door whose caller has every field the caller page shows.
struct StatusDoor : TestDoor {
  // Times are minutes since midnight: logon at 595 is 09:55 and the door's start at 600 is 10:00.
  // The five minutes between them count as used but do not reduce the time left.
  StatusDoor() {
    CallerRecord& rec = door->caller;
    rec.NodeNumber = 3;
    rec.BaudRate = "19200";
    rec.ErrorCorrected = true;
    rec.UserName = "Jane Doe";
    rec.DoorName = "Kestrel Almanac";
    rec.DoorVersion = " v2.5";
    rec.LogonTime = "09:55";
    rec.LogonMinute = 595;
    rec.LastCallDate = "12-20-26";
    rec.SecurityLevel = 110;
    rec.TimesOn = 42;
    rec.Uploads = 5;
    rec.Downloads = 17;
    rec.TimeAllowed = 60;
    door->frame.StartMinute = 600;
  }
  std::string Row(int row) const { return screen().RowText(row); }
};

TEST(StatusLineTest, CallerPageCellForCell) {
  StatusDoor t;
  // 10:07 is minute 607, so used is 607 - 595 = 12 and left is 60 - (607 - 600) = 53.
  t.clock.Set({2026, 12, 21, 10, 7, 0});
  StatusLine(*t.door);
  EXPECT_EQ(t.Row(24),
            "3 (19200E) Jane Doe         Kestrel Almanac v2.5                       12 09:55 ");
  EXPECT_EQ(t.Row(25),
            "G (12-20-26)  Sec(0)=110  Times On=42  Up:Dn=5:17          HOME=Help   53 10:07 ");
  EXPECT_EQ(t.screen().AttrAt(24, 1), 0x4E);  // the node in yellow on red
  EXPECT_EQ(t.screen().AttrAt(24, 2), 0x4E);
  EXPECT_EQ(t.screen().AttrAt(24, 3), 0x70);
  EXPECT_EQ(t.screen().AttrAt(25, 80), 0x70);
  EXPECT_EQ(t.door->caller.MinutesUsed, 12);
  EXPECT_EQ(t.door->caller.MinutesLeft, 53);
  EXPECT_EQ(t.door->frame.StatusHelpShown, false);
  // The text area ends at row 23, which keeps ordinary output off the status rows.
  EXPECT_EQ(t.screen().TextBottom(), 23);
  EXPECT_TRUE(t.screen().CursorVisible());
}

// Used runs from the logon, left from the door's start, and a start later than now gains 1440
// minutes. In the first case used is 10 + 1440 - 1420 = 30 and left is 60 - 20 = 40. The
// adjustment is subtracted, so -10 turns 30 into 40, and a result of -2 is shown as 0.
TEST(StatusLineTest, TimeFieldsAcrossMidnightAndNeverNegative) {
  struct Case {
    int logon_minute, start_minute, hour, minute;
    int16_t time_allowed, time_adjust, used, left;
  };
  const Case cases[] = {
      {1420, 1430, 0, 10, 60, 0, 30, 40},  // logon 23:40, started 23:50, now 00:10
      {1430, 5, 0, 10, 60, 0, 20, 55},     // logon 23:50, started 00:05, now 00:10
      {600, 600, 10, 12, 10, 0, 12, 0},    // 12 minutes in with 10 allowed
      {600, 600, 10, 29, 30, 0, 29, 1},   {600, 600, 10, 0, 30, -10, 0, 40},  // two Up arrows
  };
  for (const Case& c : cases) {
    StatusDoor t;
    t.door->caller.LocalDisplay = false;  // nothing drawn, the fields still recomputed
    t.door->caller.LogonMinute = static_cast<int16_t>(c.logon_minute);
    t.door->frame.StartMinute = static_cast<int16_t>(c.start_minute);
    t.door->caller.TimeAllowed = c.time_allowed;
    t.door->caller.TimeAdjust = c.time_adjust;
    t.clock.Set({2026, 12, 22, c.hour, c.minute, 0});
    StatusLine(*t.door);
    EXPECT_EQ(t.door->caller.MinutesUsed, c.used);
    EXPECT_EQ(t.door->caller.MinutesLeft, c.left);
    EXPECT_EQ(t.Row(24), std::string(80, ' '));
  }
}

TEST(StatusLineTest, MinutesTakeFourColumnsAboveNineHundredNinetyNine) {
  const std::pair<int16_t, std::string> cases[] = {
      {999, " 999 "}, {1000, "1000 "}, {7, "   7 "}, {0, "   0 "}};
  for (const auto& [allowed, shown] : cases) {
    StatusDoor t;
    t.door->caller.TimeAllowed = allowed;
    // The clock equals the start minute, so the time left is exactly TimeAllowed. Offset 69 is
    // column 70, where the four-column number and its trailing blank begin.
    t.clock.Set({2026, 12, 21, 10, 0, 0});
    StatusLine(*t.door);
    EXPECT_EQ(t.Row(25).substr(69, 5), shown) << allowed;
  }
}

// A one-digit count is padded to two columns and followed by three blanks, longer ones by two, and
// thousands get a comma. Offset 26 holds only while the security level before it has three digits,
// as 110 does.
TEST(StatusLineTest, TimesOnPictures) {
  const std::pair<int16_t, std::string> cases[] = {
      {12345, "Times On=12,345  "}, {1234, "Times On=1,234  "}, {999, "Times On=999  "},
      {10, "Times On=10  "},        {7, "Times On= 7   "},      {-3, "Times On=-3   "}};
  for (const auto& [times, text] : cases) {
    StatusDoor t;
    t.door->caller.TimesOn = times;
    StatusLine(*t.door);
    EXPECT_EQ(t.Row(25).substr(26, text.size()), text) << times;
  }
}

TEST(StatusLineTest, ALongUserNamePushesTheDoorName) {
  StatusDoor t;
  t.door->caller.UserName = "Bartholomew Q. Montgomery-Smythe";
  // ErrorCorrected is still true from the fixture, yet no E follows LOCAL as it does after 19200.
  t.door->caller.LocalMode = true;
  t.door->caller.BaudRate = "LOCAL";
  StatusLine(*t.door);
  // "3 (LOCAL) " and the name end at column 42; the door name starts two columns later.
  EXPECT_EQ(t.Row(24).substr(0, 64),
            "3 (LOCAL) Bartholomew Q. Montgomery-Smythe  Kestrel Almanac v2.5");
}

// The same flag is drawn twice: first with the fixture's drop file type, which must leave the cell
// blank, then as PCBoard. 0xF0 is the row's 0x70 with the blink bit, 0x80, added.
TEST(StatusLineTest, SysopFlagOnlyForPcboardAndBlinking) {
  StatusDoor t;
  t.door->caller.SysopFlag = std::string(1, 'X');
  StatusLine(*t.door);
  EXPECT_EQ(t.screen().CharAt(24, 74), ' ');
  t.door->caller.DropFileType = kPcboardSys;
  StatusLine(*t.door);
  EXPECT_EQ(t.screen().CharAt(24, 74), 'X');
  EXPECT_EQ(t.screen().AttrAt(24, 74), 0xF0);
}

TEST(StatusHelpTest, HelpPagesWithTheToggles) {
  StatusDoor t;
  t.door->caller.PrinterOn = true;
  t.door->caller.CallerAlarm = true;
  StatusHelp(*t.door);
  EXPECT_EQ(t.door->frame.StatusHelpShown, true);
  EXPECT_EQ(t.Row(24),
            "3  \x18 = Add Time     \x19 = Subtract Time     \x1a = Add Level     \x1b = "
            "Subtract Level  ");
  EXPECT_EQ(t.Row(25),
            "  F3=Print[Y]  F4=Page[N]  F5=Shell  F7=Alarm[Y]  F8=Dump  F9=Display  F10=Chat ");
  // A second call goes back to the caller page, recognised by its HOME=Help text.
  StatusHelp(*t.door);
  EXPECT_EQ(t.door->frame.StatusHelpShown, false);
  EXPECT_EQ(t.Row(25).substr(59, 9), "HOME=Help");

  StatusDoor pcb;
  pcb.door->caller.DropFileType = kUsersSys;
  // A two-digit node fills both node columns, so the help text follows it without a gap.
  pcb.door->caller.NodeNumber = 12;
  StatusHelp(*pcb.door);
  EXPECT_EQ(pcb.Row(24),
            "12ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1a = "
            "Level+   \x1b = Level- ");

  // With the local display off nothing is drawn, but the flag still flips.
  StatusDoor off;
  off.door->caller.LocalDisplay = false;
  StatusHelp(*off.door);
  EXPECT_EQ(off.door->frame.StatusHelpShown, true);
  EXPECT_EQ(off.Row(24), std::string(80, ' '));
}

}  // namespace
}  // namespace kestrel
