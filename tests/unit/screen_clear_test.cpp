/*
 * Checks ClearScreen and ClearEol from both sides of a door: the bytes sent to the remote caller
 * and the cells and cursor of the local console. Each TestDoor owns its own capture and screen, so
 * a case starts afresh by making another one.
 */
#include <gtest/gtest.h>

#include "display/screen_clear.h"
#include "support/fakes.h"

#define ESC "\x1b"

namespace kestrel {
namespace {

using testing::TestDoor;

TEST(ClearScreenTest, HomesTheCursorAndClearsBothSides) {
  TestDoor ansi;
  ansi.door->out.cursor.CursorRow = 9;
  ansi.console.PutCell(12, 40, 'x', 0x1F);
  ClearScreen(ansi.door->out);
  EXPECT_EQ(ansi.door->out.cursor.CursorRow, 1);
  EXPECT_EQ(ansi.door->out.cursor.CursorCol, 1);
  EXPECT_EQ(ansi.sent(), ESC "[1;37;40m" ESC "[2J" ESC "[H");
  EXPECT_EQ(ansi.screen().CharAt(12, 40), ' ');

  TestDoor plain;
  plain.door->caller.AnsiActive = false;
  plain.door->caller.GraphicsMode = false;
  ClearScreen(plain.door->out);
  EXPECT_EQ(plain.sent(), "\f");
  // The console always gets the ANSI form; without colour it is white on black.
  EXPECT_EQ(plain.screen().AttrAt(12, 40), 0x0F);
}

TEST(ClearEolTest, ClearsToTheEndOfTheRowOnlyInsideTheTextArea) {
  struct Case {
    int16_t row, col;
    bool acts;
  };
  const Case cases[] = {{1, 1, true},  {23, 80, true}, {24, 1, false}, {0, 5, false},
                        {5, 0, false}, {5, 81, false}, {-1, -1, false}};
  for (const Case& c : cases) {
    TestDoor t;
    // Fills the row so that both the kept and the erased cells show. Rows 0 and -1 are clamped to
    // 1, which gives PutCell a real row while ClearEol still receives the bad value.
    for (int col = 1; col <= 80; ++col) {
      t.console.PutCell(std::clamp<int>(c.row, 1, 25), col, 'x', 0x07);
    }
    ClearEol(t.door->out, c.row, c.col);
    EXPECT_EQ(t.sent().empty(), !c.acts) << c.row << "," << c.col;
    if (c.acts) {
      const std::string row = t.screen().RowText(c.row);
      // The two parts add up to 80 cells: column 1 keeps none and blanks 80, column 80 keeps 79
      // and blanks one.
      EXPECT_EQ(row, std::string(c.col - 1, 'x') + std::string(81 - c.col, ' '));
      EXPECT_EQ(t.door->out.cursor.CursorRow, c.row);
      EXPECT_EQ(t.door->out.cursor.CursorCol, c.col);
    }
  }
}

TEST(ClearEolTest, RemoteCallerGetsTheEraseAndTheCursorStaysForALocalOne) {
  TestDoor t;
  ClearEol(t.door->out, 23, 1);
  // The position is sent again after the erase, so the remote cursor ends at row 23, column 1.
  EXPECT_EQ(t.sent(), ESC "[23;1f" ESC "[0;30;40m" ESC "[0m" ESC "[1;37;40m" ESC "[0K" ESC
                          "[23;1f" ESC "[0;30;40m" ESC "[0m");

  // A caller without ANSI would see the sequence as text: nothing is sent, the cursor moves.
  TestDoor plain;
  plain.door->caller.AnsiActive = false;
  ClearEol(plain.door->out, 23, 1);
  EXPECT_EQ(plain.sent(), "");
  EXPECT_EQ(plain.door->out.cursor.CursorRow, 23);

  TestDoor local;
  local.door->caller.LocalMode = true;
  // Starts away from the target so that a cursor moved to 23,1 would be noticed.
  local.door->out.cursor.CursorRow = 7;
  local.door->out.cursor.CursorCol = 12;
  ClearEol(local.door->out, 23, 1);
  EXPECT_EQ(local.door->out.cursor.CursorRow, 7);
  EXPECT_EQ(local.door->out.cursor.CursorCol, 12);
  EXPECT_EQ(local.screen().CursorRow(), 7);
}

}  // namespace
}  // namespace kestrel
