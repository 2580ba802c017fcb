/*
 * Writes ANSI text and direct cell changes to an in-memory screen and checks the cells, colours,
 * cursor and dirty rows left behind. Most escape sequence rules sit in one table, where each case
 * starts from a new Screen, sets the text area, writes its input and then compares. The later
 * tests cover the calls that bypass the interpreter, input meant to break it, and the Console that
 * joins a Screen to a front end. Rows and columns count from 1, while snapshots are flat arrays
 * counted from 0.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "display/console/console.h"
#include "display/console/screen.h"

namespace kestrel::console {
namespace {

using namespace std::string_literals;

// Attributes are bytes from 0 to 255, so -1 can never be a real expected value.
constexpr int kAny = -1;
using Pairs = std::initializer_list<std::pair<int, int>>;

// Leaving out attr checks only the character, for cases where the colour is beside the point.
struct CellIs {
  int row, col;
  int ch;
  int attr = kAny;
};

// The text area comes last so that cases using the whole screen can leave it out. Cases that
// scroll mostly pass 1 and 23, which keeps rows 24 and 25 outside the area.
struct InterpreterCase {
  const char* name;
  std::string input;
  std::vector<CellIs> cells;
  int cursor_row, cursor_col;
  int top = 1, bottom = kRows;
};

void PrintTo(const InterpreterCase& c, std::ostream* os) {
  *os << c.name;
}

class ScreenInterpreterTest : public ::testing::TestWithParam<InterpreterCase> {};

TEST_P(ScreenInterpreterTest, LeavesCellsAndCursor) {
  const InterpreterCase& c = GetParam();
  Screen screen;
  // The area must be set before the input is written, since it decides which rows a line feed or a
  // wrap scrolls.
  screen.SetTextArea(c.top, c.bottom);
  screen.Write(c.input);
  for (const CellIs& cell : c.cells) {
    SCOPED_TRACE(testing::Message() << "row " << cell.row << " col " << cell.col);
    EXPECT_EQ(screen.CharAt(cell.row, cell.col), cell.ch);
    if (cell.attr != kAny) {
      EXPECT_EQ(screen.AttrAt(cell.row, cell.col), cell.attr);
    }
  }
  EXPECT_EQ(screen.CursorRow(), c.cursor_row);
  EXPECT_EQ(screen.CursorCol(), c.cursor_col);
}

// An attribute holds the foreground in bits 0 to 2, bright in bit 3, the background in bits 4 to 6
// and blink in bit 7. ANSI and PC number the colours differently: in "\x1b[1;31;44m" red 31 is PC
// 4, bold adds 8 and blue 44 is PC 1, giving 0x1C. A full last line scrolls late: Z at row 23,
// column 80 stays put until Q arrives, then moves to row 22 while Q lands at row 23, column 1.
const InterpreterCase kInterpreterCases[] = {
    {"TextInLightGrey", "AB", {{1, 1, 'A', 0x07}, {1, 2, 'B', 0x07}}, 1, 3},
    {"WrapsAtOnceAfterColumn80", "\x1b[1;80HX", {{1, 80, 'X'}}, 2, 1},
    {"WrapContinuesOnNextRow", "\x1b[1;80HXY", {{1, 80, 'X'}, {2, 1, 'Y'}}, 2, 2},
    {"LastCellOfAreaScrollsOnlyTheAreaWhenTheNextCharacterComes",
     "\x1b[24;1HS\x1b[25;1HT\x1b[1;1HTOP\x1b[2;1HNEXT\x1b[23;80HZQ",
     {{1, 1, 'N'}, {22, 80, 'Z'}, {23, 1, 'Q'}, {23, 80, ' '}, {24, 1, 'S'}, {25, 1, 'T'}},
     23,
     2,
     1,
     23},
    {"AFullLastLineAndALineEndScrollOnce",
     "\x1b[2;1HA\x1b[23;1H" + std::string(80, 'x') + "\x1b[0m\r\n",
     {{1, 1, 'A'}, {22, 1, 'x'}, {22, 80, 'x'}, {23, 1, ' '}},
     23,
     1,
     1,
     23},
    {"APositionAfterTheLastCellDoesNotScroll",
     "\x1b[2;1HA\x1b[23;80HZ\x1b[5;5HB",
     {{2, 1, 'A'}, {23, 80, 'Z'}, {5, 5, 'B'}},
     5,
     6,
     1,
     23},
    {"LineFeedOnLastRowOfAreaScrolls",
     "\x1b[2;1HA\x1b[23;5H\n",
     {{1, 1, 'A'}, {2, 1, ' '}},
     23,
     5,
     1,
     23},
    {"LineFeedKeepsColumn", "AB\n", {}, 2, 3},
    {"BelowTheAreaNothingScrolls",
     "A\x1b[25;80HB\n\nC",
     {{1, 1, 'A'}, {25, 80, 'B'}, {25, 1, 'C'}},
     25,
     2,
     1,
     23},
    {"WholeScreenAreaScrollsAtRow25",
     "A\x1b[25;80HBC",
     {{1, 1, ' '}, {24, 80, 'B'}, {25, 1, 'C'}},
     25,
     2},
    {"EraseScreenHomesInCurrentColor",
     "ABC\x1b[44m\x1b[2J",
     {{1, 1, ' ', 0x17}, {25, 80, ' ', 0x17}},
     1,
     1},
    {"EraseScreenOtherFormsIgnored", "ABC\x1b[J\x1b[1J", {{1, 1, 'A'}}, 1, 4},
    {"EraseLineFromCursorInCurrentColor",
     "ABCDE\x1b[1;3H\x1b[41m\x1b[K",
     {{1, 2, 'B', 0x07}, {1, 3, ' ', 0x47}, {1, 80, ' ', 0x47}, {2, 1, ' ', 0x07}},
     1,
     3},
    {"SaveAndRestoreCursor", "\x1b[5;10H\x1b[s\x1b[20;1H\x1b[uX", {{5, 10, 'X'}}, 5, 11},
    {"PositionDefaultsToHome", "\x1b[9;9H\x1b[H", {}, 1, 1},
    {"PositionZeroIsOne", "\x1b[9;9H\x1b[0;0f", {}, 1, 1},
    {"PositionMissingRow", "\x1b[;5f", {}, 1, 5},
    {"PositionClamped", "\x1b[99;999H", {}, 25, 80},
    {"MoveUp", "\x1b[10;10H\x1b[3A", {}, 7, 10},
    {"MoveDownDefaultsToOne", "\x1b[10;10H\x1b[B", {}, 11, 10},
    {"MoveRightBounded", "\x1b[99C", {}, 1, 80},
    {"MoveLeftBounded", "\x1b[1;9H\x1b[99D", {}, 1, 1},
    {"MoveDownNeverScrolls", "A\x1b[25;1H\x1b[9B", {{1, 1, 'A'}}, 25, 1},
    {"BoldRedOnBlue", "\x1b[1;31;44mX", {{1, 1, 'X', 0x1C}}, 1, 2},
    {"AnsiGreenIsPcGreen", "\x1b[32mX", {{1, 1, 'X', 0x02}}, 1, 2},
    {"YellowOnMagenta", "\x1b[33;45mX", {{1, 1, 'X', 0x56}}, 1, 2},
    {"CyanThenBold", "\x1b[36;1mX", {{1, 1, 'X', 0x0B}}, 1, 2},
    {"BlinkWhiteOnBlack", "\x1b[5;37;40mX", {{1, 1, 'X', 0x87}}, 1, 2},
    {"Reverse", "\x1b[7mX", {{1, 1, 'X', 0x70}}, 1, 2},
    {"EmptySgrResets", "\x1b[1;5;31;44m\x1b[mX", {{1, 1, 'X', 0x07}}, 1, 2},
    {"ZeroResetsMidList", "\x1b[1;34;0;32mX", {{1, 1, 'X', 0x02}}, 1, 2},
    {"UnknownSgrIgnored", "\x1b[31;4;90;22;49mX", {{1, 1, 'X', 0x04}}, 1, 2},
    {"SixteenParametersKept", "\x1b[0;0;0;0;0;0;0;0;0;0;0;0;0;0;1;31mX", {{1, 1, 'X', 0x0C}}, 1, 2},
    {"SeventeenthParameterDropped",
     "\x1b[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;31mX",
     {{1, 1, 'X', 0x07}},
     1,
     2},
    {"ControlBytesAreGlyphs",
     "\x01\x03\x1a\x1c\x7f",
     {{1, 1, 1}, {1, 2, 3}, {1, 3, 0x1A}, {1, 4, 0x1C}, {1, 5, 0x7F}},
     1,
     6},
    {"ByteZeroIsAGlyph", "A\0B"s, {{1, 1, 'A'}, {1, 2, 0}, {1, 3, 'B'}}, 1, 4},
    {"EightBitCsiIsAGlyph", "\x9b\x32J", {{1, 1, 0x9B}, {1, 2, '2'}, {1, 3, 'J'}}, 1, 4},
    {"BellLeavesNoCell", "A\aB", {{1, 2, 'B'}}, 1, 3},
    {"BackspaceMovesWithoutErasing", "AB\bC", {{1, 1, 'A'}, {1, 2, 'C'}}, 1, 3},
    {"BackspaceStopsAtColumn1", "\b\bA", {{1, 1, 'A'}}, 1, 2},
    {"CarriageReturn", "AB\rC", {{1, 1, 'C'}, {1, 2, 'B'}}, 1, 2},
    {"TabToColumn9", "\t", {}, 1, 9},
    {"TabFrom9To17", "\x1b[1;9H\t", {}, 1, 17},
    {"TabAfterLastStopGoesTo80", "\x1b[1;74H\t", {}, 1, 80},
    {"TabAt80Stays", "\x1b[1;80H\t", {}, 1, 80},
    {"PrivateSequenceSwallowed", "\x1b[?25lA", {{1, 1, 'A'}}, 1, 2},
    {"EscNotCsiSwallowsOneByte",
     "\x1b"
     "cA",
     {{1, 1, 'A'}},
     1,
     2},
    {"UnknownFinalSwallowed", "\x1b[6nA", {{1, 1, 'A'}}, 1, 2},
    {"IntermediateMakesItForeign", "\x1b[2 JA", {{1, 1, 'A'}}, 1, 2},
    {"ControlAbortsSequenceAndActs", "XY\x1b[12\rA", {{1, 1, 'A'}, {1, 2, 'Y'}}, 1, 2},
    {"EscAbortsAndStartsAgain", "\x1b[3\x1b[1;5HA", {{1, 5, 'A'}}, 1, 6},
    {"HighByteAbortsAndIsAGlyph", "\x1b[3\x81", {{1, 1, 0x81}}, 1, 2},
    {"TruncatedAtEndWaits", "A\x1b[1;", {{1, 1, 'A'}}, 1, 2},
};

INSTANTIATE_TEST_SUITE_P(Screen, ScreenInterpreterTest, ::testing::ValuesIn(kInterpreterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenTest, SequenceSplitAnywhereAcrossTwoWritesActsWhole) {
  const std::string whole = "\x1b[12;34H\x1b[1;33mX";
  // The end cuts leave one of the two writes empty, which must change nothing.
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    Screen screen;
    screen.Write(whole.substr(0, cut));
    screen.Write(whole.substr(cut));
    EXPECT_EQ(screen.CharAt(12, 34), 'X');
    EXPECT_EQ(screen.AttrAt(12, 34), 0x0E);
    // If a cut made the parser forget its place, the rest of the sequence would show up as text in
    // row 1, where the cursor starts.
    EXPECT_EQ(screen.RowText(1), std::string(kCols, ' '));
  }
}

struct ColorCase {
  int fore, back;
  uint8_t attr;
};

TEST(ScreenTest, SetColorFollowsTheColorStatementAndFoldsBadValues) {
  // The results match keeping the low five bits of the foreground, with 16 as blink, and the low
  // three of the background. So 20 is blink plus 4, giving 0x84; -1 folds to 31 and 9 to 1, giving
  // 0x9F; -3 folds to 5, giving the 5 in 0x5F.
  const ColorCase cases[] = {
      {7, 0, 0x07},
      {14, 1, 0x1E},
      {20, 0, 0x84},
      {31, 7, 0xFF},
      {-1, 9, 0x9F},
      {47, -3, 0x5F},
      {1 << 30, 1 << 30, 0x00},
  };
  for (const ColorCase& c : cases) {
    Screen screen;
    screen.SetColor(c.fore, c.back);
    EXPECT_EQ(screen.Attribute(), c.attr) << c.fore << "," << c.back;
  }
}

TEST(ScreenTest, SetColorAndSgrShareOnePen) {
  Screen screen;
  // The pen is now 0x1E. The SGR 31 that follows replaces only the three colour bits, so the
  // bright bit and the background survive.
  screen.SetColor(14, 1);
  screen.Write("\x1b[31mA");
  EXPECT_EQ(screen.AttrAt(1, 1), 0x1C);  // red kept bright and on blue
  screen.Write("\x1b[7m");
  // If reverse were still in force, B would come out as 0x20 instead of 0x02.
  screen.SetColor(2, 0);
  screen.Write("B");
  EXPECT_EQ(screen.AttrAt(1, 2), 0x02);  // COLOR ends reverse
}

TEST(ScreenTest, PutCellWritesOneCellAndIgnoresOutOfRange) {
  Screen screen;
  screen.Locate(3, 4);
  screen.PutCell(25, 80, 0xDB, 0x4E);
  // Each pair breaks at least one bound, just below 1 or just above 25 and 80. A bad column must
  // not spill into a neighbouring row.
  for (auto [row, col] : Pairs{{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-5, -5}}) {
    screen.PutCell(row, col, 'X', 0x1F);
  }
  const Snapshot snap = screen.Snap();
  // A snapshot cell has the attribute in the high byte and the character in the low byte, so 0xDB
  // in 0x4E reads 0x4EDB.
  EXPECT_EQ(snap[kCells - 1], 0x4EDB);
  int changed = 0;
  // 0x0720 is a space in light grey on black, the state of each cell on a new screen. A count of 1
  // shows that none of the bad calls wrote anywhere.
  for (uint16_t cell : snap) changed += cell != 0x0720;
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(screen.CursorRow(), 3);
  EXPECT_EQ(screen.CursorCol(), 4);
}

TEST(ScreenTest, ClearTextAreaKeepsTheRowsOutsideIt) {
  Screen screen;
  screen.Write("\x1b[2;1HA\x1b[3;1HB\x1b[10;1HC\x1b[11;1HD");
  screen.SetTextArea(3, 10);
  screen.SetColor(15, 4);
  // The cleared cells take the current colour, here 15 on 4 or 0x4F. The cursor goes to the first
  // row of the area, row 3, and not to row 1.
  screen.ClearTextArea();
  EXPECT_EQ(screen.CharAt(2, 1), 'A');
  EXPECT_EQ(screen.CharAt(3, 1), ' ');
  EXPECT_EQ(screen.AttrAt(10, 80), 0x4F);
  EXPECT_EQ(screen.CharAt(11, 1), 'D');
  EXPECT_EQ(screen.CursorRow(), 3);
  EXPECT_EQ(screen.CursorCol(), 1);
}

TEST(ScreenTest, SetTextAreaIgnoresImpossibleAreas) {
  Screen screen;
  // An area other than the default 1 to 25 is set first, so that a bad call which reset the area
  // would be noticed as well as one which was accepted.
  screen.SetTextArea(1, 23);
  for (auto [top, bottom] : Pairs{{0, 23}, {1, 26}, {12, 11}, {-3, 5}}) {
    screen.SetTextArea(top, bottom);
    EXPECT_EQ(screen.TextTop(), 1);
    EXPECT_EQ(screen.TextBottom(), 23);
  }
}

TEST(ScreenTest, DirtyRowsNameTheRowsThatChanged) {
  Screen screen;
  // Bit 0 stands for row 1 and bit 24 for row 25. Taking the mask also clears it, as the second
  // call shows.
  EXPECT_EQ(screen.TakeDirtyRows(), (1u << kRows) - 1);  // a new screen is all news
  EXPECT_EQ(screen.TakeDirtyRows(), 0u);
  // The erase marks row 10 although its cells were already blank in the same colour, so a set bit
  // means the row was written to, not that it looks different.
  screen.Write("\x1b[3;1HA\x1b[10;5H\x1b[K");
  screen.PutCell(25, 1, 'x', 7);
  screen.PutCell(26, 1, 'x', 7);
  EXPECT_EQ(screen.TakeDirtyRows(), (1u << 2) | (1u << 9) | (1u << 24));
  screen.Write("\x1b[1;1H\x1b[s\x1b[5C\x1b[u\x1b[31m");  // moves and colours change no cell
  EXPECT_EQ(screen.TakeDirtyRows(), 0u);
  screen.SetTextArea(1, 23);
  // A line feed on the last row of the area moves all of rows 1 to 23, so bits 0 to 22 are set and
  // rows 24 and 25 stay out.
  screen.Write("\x1b[23;1H\n");
  EXPECT_EQ(screen.TakeDirtyRows(), (1u << 23) - 1);
}

TEST(ScreenTest, RowTextAndSnapshotLayout) {
  Screen screen;
  screen.Write("\x1b[2;79H\x1b[1;32mhi");
  // Column 79 is index 78 in the row string, so the two letters fill the row to its end.
  EXPECT_EQ(screen.RowText(2).substr(78), "hi");
  EXPECT_EQ(screen.RowText(2).size(), static_cast<size_t>(kCols));
  // Row 2, column 79 lies at index 80 + 78 = 158. The value is bright green, 2 + 8 = 0x0A, above
  // the code of h, 0x68.
  EXPECT_EQ(screen.Snap()[kCols + 78], 0x0A68);
}

// Whatever arrives, the cursor stays on the screen and every cell stays addressable; under
// AddressSanitizer this also proves no write leaves the grid.
void ExpectSane(const Screen& screen) {
  // A failed ASSERT leaves only this helper, so the calling test carries on with its next input.
  ASSERT_GE(screen.CursorRow(), 1);
  ASSERT_LE(screen.CursorRow(), kRows);
  ASSERT_GE(screen.CursorCol(), 1);
  ASSERT_LE(screen.CursorCol(), kCols);
}

TEST(ScreenTest, HostileInputNeverLeavesTheScreen) {
  const std::vector<std::string> inputs = {
      "\x1b[99999999999999999999;99999999999999999999H",
      "\x1b[99999999999A\x1b[99999999999B\x1b[99999999999C\x1b[99999999999D",
      "\x1b[" + std::string(5000, ';') + "H",
      "\x1b[" + std::string(5000, '9') + "m",
      std::string(3000, '\x1b'),
      "\x1b[" + std::string(200, '?') + "K",
  };
  for (const std::string& input : inputs) {
    Screen screen;
    screen.SetTextArea(1, 23);
    screen.Write(input);
    ExpectSane(screen);
    // Restores a cursor that none of these inputs saved, then prints. The leading ESC also breaks
    // off whatever sequence the input left open.
    screen.Write("\x1b[uZ");
    ExpectSane(screen);
  }

  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  // One screen serves all the rounds, so each round starts from the cursor, colours and parser
  // state the last one left behind.
  Screen screen;
  screen.SetTextArea(1, 23);
  for (int prefix = 0; prefix < 256; ++prefix) {
    // Each byte once after an ESC, once inside a CSI, and alone.
    for (int b = 0; b < 256; ++b) {
      screen.Write(std::string{'\x1b', static_cast<char>(b)});
      // The 9 gives each final byte a parameter to act on, so moves and positions run with a count
      // and not just their default.
      screen.Write(std::string{'\x1b', '[', '9', static_cast<char>(b)});
    }
    screen.Write(every_byte);
    screen.Write(std::string{static_cast<char>(prefix)});
    ExpectSane(screen);
  }

  // A deterministic stream of junk rich in escape bytes.
  uint32_t x = 12345;
  std::string junk;
  for (int i = 0; i < 200000; ++i) {
    // The fixed start value makes a failure repeatable. The byte is taken from bit 16 upwards
    // because the low bits of such a generator repeat after a short cycle.
    x = x * 1103515245u + 12345u;
    const uint8_t r = static_cast<uint8_t>(x >> 16);
    // Multiples of 7 become ESC, 37 of the 256 byte values, and the remaining multiples of 11
    // become an opening bracket, so many real sequences form by chance.
    junk.push_back(static_cast<char>(r % 7 == 0 ? 0x1B : r % 11 == 0 ? '[' : r));
  }
  screen.Write(junk);
  ExpectSane(screen);
}

TEST(AttributeTest, PacksPcAttributes) {
  struct Case {
    int16_t fore, back, attribute;
  };
  // In the first case 31 is blink plus 15, or 0x8F, and background 4 adds 0x40, which makes 0xCF
  // or 207.
  const Case cases[] = {{31, 4, 207},  {12, 0, 12},  {15, 7, 0x7F},
                        {16, 0, 0x80}, {0, 7, 0x70}, {7, 0, 7}};
  for (const Case& c : cases) {
    EXPECT_EQ(MakeAttribute(c.fore, c.back), c.attribute) << c.fore << " on " << c.back;
  }
  // The background is taken modulo 16 and kept to 8 bits.
  EXPECT_EQ(MakeAttribute(3, 20), 0x43);
}

TEST(LocalBackspaceTest, ErasesTheCellBeforeTheCursor) {
  struct Case {
    int row, col;
    int16_t back_row, back_col;
  };
  // From column 1 the cursor goes back to the end of the row above, so row 5, column 1 leads to
  // row 4, column 80. At the top left it has nowhere to go, and the cell under it is erased
  // instead.
  const Case cases[] = {{1, 1, 1, 1}, {5, 10, 5, 9}, {5, 1, 4, 80}};
  for (const Case& c : cases) {
    Console con(std::unique_ptr<FrontEnd>{});
    // An x is placed on the target first, since a blank cell would pass without any erasing.
    con.PutCell(c.back_row, c.back_col, 'x', 0x07);
    con.Locate(c.row, c.col);
    const CellPosition back = LocalBackspace(con);
    EXPECT_EQ(back.row, c.back_row);
    EXPECT_EQ(back.col, c.back_col);
    EXPECT_EQ(con.screen().CharAt(c.back_row, c.back_col), ' ');
  }
}

TEST(ConsoleSeatTest, NothingIsDrawnUntilSeatedAndTheSeatIsTakenOnce) {
  struct Counting final : FrontEnd {
    explicit Counting(int* renders) : renders(renders) {}
    // Only forced draws are counted. The counter belongs to the test because the Console owns this
    // object.
    void Render(Screen&, bool force) override { *renders += force ? 1 : 0; }
    std::string ReadKey() override { return "k"; }
    int InputFd() const override { return 3; }
    void Beep() override {}
    void Suspend() override {}
    void Resume() override {}
    int* renders;
  };
  int renders = 0;
  int seatings = 0;
  bool asked_about_0 = false;
  // The callback does not run here but inside Seat, which hands it the test for the caller's line.
  // It asks about fd 0 to show that the function given to Seat really reaches it.
  Console con([&](const Console::CallersLine& callers_line) -> std::unique_ptr<FrontEnd> {
    ++seatings;
    asked_about_0 = callers_line(0);
    return std::make_unique<Counting>(&renders);
  });
  con.Write("before");
  con.Flush(true);
  // Without a front end there are no keys, and the descriptor is -1, which poll ignores.
  EXPECT_EQ(con.ReadKey(), "");
  EXPECT_EQ(con.InputFd(), -1);
  EXPECT_EQ(renders, 0);

  con.Seat([](int fd) { return fd == 0; });
  EXPECT_TRUE(asked_about_0);
  EXPECT_EQ(renders, 1);  // what was written before, drawn at once
  EXPECT_EQ(con.ReadKey(), "k");
  // The second call must not run the callback again, or the front end in use would be replaced.
  con.Seat([](int) { return false; });
  EXPECT_EQ(seatings, 1);
  EXPECT_TRUE(con.Watched());

  // Seated nowhere: the model is no longer kept, for nobody will see it.
  Console nowhere([](const Console::CallersLine&) { return std::unique_ptr<FrontEnd>{}; });
  // Written before the seating is decided, so this text must still reach the model.
  nowhere.Write("before");
  nowhere.Seat([](int) { return false; });
  EXPECT_FALSE(nowhere.Watched());
  nowhere.Write("\x1b[2Jafter");
  nowhere.PutCell(25, 1, 'x', 0x70);
  // The old text is still there because neither the erase nor the cell write after the seating was
  // carried out.
  EXPECT_EQ(nowhere.screen().RowText(1).substr(0, 6), "before");
  EXPECT_EQ(nowhere.screen().RowText(25)[0], ' ');
}

TEST(ScreenSaveTest, CopiesEveryCell) {
  // A Console built with an empty front end pointer still keeps its model, unlike one whose
  // seating callback returned none.
  Console con(std::unique_ptr<FrontEnd>{});
  con.PutCell(1, 1, 'a', 0x1E);
  con.PutCell(25, 80, 'z', 0x8C);
  const Snapshot shot = con.ScreenSave();
  EXPECT_EQ(shot[0], 0x1E00 | 'a');
  // The last cell is 25 * 80 - 1 = 1999. Its attribute has the blink bit set, so the top bit of
  // the word must survive the copy.
  EXPECT_EQ(shot[1999], 0x8C00 | 'z');
}

}  // namespace
}  // namespace kestrel::console
