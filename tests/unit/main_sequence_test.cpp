#include "digest/main_sequence.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

#define ESC "\x1b"

namespace kestrel {
namespace {

using testing::TempDir;
using testing::TestDoor;

std::string Blanks(size_t n) { return std::string(n, ' '); }

TEST(MainSequenceTest, LocalRunWithoutDataFilesShowsGreetingSeparatorsAndReturnsToDos) {
  TempDir dir;
  TestDoor t({"kestrel.cfg", "LOCAL"});
  EXPECT_THROW(RunMainSequence(*t.door), DoorExit);

  const console::Screen& s = t.screen();
  EXPECT_EQ(s.RowText(1), Blanks(20) + "Welcome To The Kestrel Almanac  v2.5" + Blanks(24));
  EXPECT_EQ(s.AttrAt(1, 21), 0x01);
  EXPECT_EQ(s.RowText(2),
            Blanks(15) + "SysOp Your Sysop, , has this info for you today:" + Blanks(17));
  EXPECT_EQ(s.AttrAt(2, 16), 0x71);
  // Eight separators, and a ninth after the picture of the month for an ANSI caller.
  for (int row = 3; row <= 11; ++row) EXPECT_EQ(s.RowText(row), Blanks(80)) << row;
  EXPECT_EQ(s.RowText(12), Blanks(80));
  EXPECT_EQ(s.RowText(13).substr(0, 20), "Returning you to DOS");
  EXPECT_EQ(t.port.open_count, 0);
  EXPECT_EQ(t.sent(), "");
  EXPECT_EQ(t.door->caller.DoorName, "Kestrel Almanac");
  EXPECT_EQ(t.door->caller.DoorVersion, " v2.5");
  EXPECT_EQ(t.door->frame.Today, "12-21-2026");
}

TEST(MainSequenceTest, CallerWithoutAnsiGetsDoubleSpacedWelcomeAndNoPictureSeparator) {
  TempDir dir;
  TestDoor t;
  CallerRecord& rec = t.door->caller;
  rec.AnsiActive = false;
  rec.GraphicsMode = false;
  rec.UserName = "Jane Doe";
  rec.SysopName = "Sam Sysop";
  rec.DoorName = kDoorName;
  rec.DoorVersion = kDoorVersion;
  rec.BoardName = "Test BBS";
  EXPECT_THROW(RunDigest(*t.door), DoorExit);

  const std::string separator = Blanks(80) + "\r\n";
  std::string expected = " " ESC "[6n"  // the ANSI detection
                         "\f"           // the screen cleared for a caller without ANSI
                         "Welcome To The Kestrel Almanac  v2.5\r\n\r\n"
                         "Jane Doe Your Sysop, Sam Sysop, has this info for you today:\r\n";
  for (int i = 0; i < 8; ++i) expected += separator;
  // The farewell, each line centred by hand for a caller without ANSI.
  expected += "\r\n" + Blanks(22) + "Thank you for using Kestrel Almanac\r\n\r\n" + Blanks(22) +
              "Please wait while Test BBS reloads. \r\n";
  EXPECT_EQ(t.sent(), expected);
  // No drop file was read, so none could be written back.
  EXPECT_EQ(t.screen().RowText(20).substr(19, 27), "Error writing System File!!");
  EXPECT_EQ(t.port.purge_count, 1);
}

TEST(MainSequenceTest, AnsiCallerGetsEveryLinePlacedByTheCursor) {
  TempDir dir;
  TestDoor t;
  CallerRecord& rec = t.door->caller;
  rec.UserName = "Jane Doe";
  rec.DoorName = kDoorName;
  rec.DoorVersion = kDoorVersion;
  EXPECT_THROW(RunDigest(*t.door), DoorExit);

  const std::string& sent = t.sent();
  EXPECT_NE(sent.find(ESC "[1;37;40m" ESC "[2J"), std::string::npos);
  EXPECT_NE(sent.find(ESC "[1;21f" ESC "[0;34;40mWelcome To The Kestrel Almanac  v2.5\r\n" ESC
                      "[0m\r\n"),
            std::string::npos);
  EXPECT_NE(sent.find(ESC "[2;14f" ESC "[0;34;47mJane Doe Your Sysop, , has this info"),
            std::string::npos);
  // Nine separators, rows 3 to 11.
  EXPECT_NE(sent.find(ESC "[11;1f" ESC "[0;30;40m" + Blanks(80)), std::string::npos);
  EXPECT_EQ(sent.find(ESC "[12;1f"), std::string::npos);
}

}  // namespace
}  // namespace kestrel
