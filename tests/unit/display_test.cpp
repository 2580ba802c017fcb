
/*
 * Pins down what the output routine sends to the caller and draws on the console. Most tests set
 * the caller's flags on a fresh door, call Display or NewLines, and compare the bytes sent, the
 * tracked cursor or the screen cells. The cursor belongs to the door's output state and carries
 * over between calls, so a test that needs a known position starts a new door or gives a row and
 * column. The helpers that build colour sequences and strip colour codes are also tested on their
 * own.
 */
#include <gtest/gtest.h>

#include <climits>

#include "display/color_codes.h"
#include "display/output.h"
#include "support/fakes.h"

// A macro, so that it joins with the string literals next to it at compile time.
#define ESC "\x1b"

namespace kestrel {
namespace {

using testing::TestDoor;

// The two halves form one sequence when put together: the first ends in ";" and the second in "m".
struct ColorCase {
  int16_t fore, back;
  std::string fore_half, back_half;
};

// The PC table and ANSI number the colours differently: PC 1 is blue, which is ANSI 4, and PC 4 is
// red, which is ANSI 1. Colours 8 to 15 are the same eight with intensity 1, so 12 is 8 + 4 and
// gives "1;31". A foreground outside 0 to 15 falls back to bright white, a background outside 0 to
// 7 to black.
TEST(DisplayColorTest, AnsiColorHalvesFollowThePcColorTable) {
  const ColorCase cases[] = {
      {0, 0, ESC "[0;30;", "40m"},  {1, 1, ESC "[0;34;", "44m"},  {2, 2, ESC "[0;32;", "42m"},
      {3, 3, ESC "[0;36;", "46m"},  {4, 4, ESC "[0;31;", "41m"},  {5, 5, ESC "[0;35;", "45m"},
      {6, 6, ESC "[0;33;", "43m"},  {7, 7, ESC "[0;37;", "47m"},  {8, 8, ESC "[1;30;", "40m"},
      {9, -1, ESC "[1;34;", "40m"}, {12, 0, ESC "[1;31;", "40m"}, {14, 0, ESC "[1;33;", "40m"},
      {15, 0, ESC "[1;37;", "40m"}, {16, 0, ESC "[1;37;", "40m"}, {-1, 99, ESC "[1;37;", "40m"},
  };
  for (const ColorCase& c : cases) {
    const ColorHalves halves = AnsiColor(true, c.fore, c.back);
    EXPECT_EQ(halves.fore, c.fore_half) << c.fore;
    EXPECT_EQ(halves.back, c.back_half) << c.back;
  }
  // With the flag off the colours asked for are ignored and the fallback, bright white on black,
  // is returned.
  EXPECT_EQ(AnsiColorSequence(false, 4, 3), ESC "[1;37;40m");
}

// ANSI and graphics are separate flags: with ANSI alone the caller gets positioning and the final
// reset but no colours.
struct SentCase {
  const char* name;
  std::string text;
  DisplayOptions options;
  bool ansi, graphics;
  std::string sent;
};

// Text for an ANSI caller goes out as position, colour, text, reset, with the bell after the
// reset. Row and column are clamped to 23 and 80. A centred text ignores the column given: the
// prompt has 27 visible characters, so it starts at column 26, its codes not counted.
TEST(DisplayTest, SendsTheCallerExactlyTheseBytes) {
  // A span opens and closes with the same code character; "*" before it makes it dim and "%" makes
  // it blink. At both ends the colour is reset and set anew, and after the end it is the call's
  // colour, even inside another span: in "{a@b@c{" the "c" is in the call's grey, not in yellow. A
  // code character without a partner is ordinary text, which keeps "mail@home" whole.
  const SentCase cases[] = {
      {"plain text to a caller without ANSI", "Hello", {.fore = 12}, false, false, "Hello"},
      {"positioned and coloured",
       "Hi",
       {.fore = 12, .row = 5, .col = 7},
       true,
       true,
       ESC "[5;7f" ESC "[1;31;40mHi" ESC "[0m"},
      {"ANSI without colour gets the plain text",
       "Hi",
       {.fore = 12, .row = 2, .col = 3},
       true,
       false,
       ESC "[2;3fHi" ESC "[0m"},
      {"empty text with a bell, ANSI colour",
       "",
       {.fore = 7, .bell = true, .row = 1, .col = 1},
       true,
       true,
       ESC "[1;1f" ESC "[0;37;40m" ESC "[0m\a"},
      {"empty text with a bell, no ANSI", "", {.fore = 7, .bell = true}, false, false, "\a"},
      {"blink on a dim colour selects blink instead of normal intensity",
       "B",
       {.fore = 4, .blink = true, .row = 1, .col = 1},
       true,
       true,
       ESC "[1;1f" ESC "[5;31;40mB" ESC "[0m"},
      {"blink on a bright colour doubles the sequence",
       "B",
       {.fore = 12, .blink = true, .row = 1, .col = 1},
       true,
       true,
       ESC "[1;1f" ESC "[1;31;40m" ESC "[5;31;40mB" ESC "[0m"},
      {"prompt with a blinking white span",
       " Press (%}ENTER}) to Continue ",
       {.fore = 12, .row = 23, .col = 1, .centre = true, .codes = true},
       true,
       true,
       ESC "[23;26f" ESC "[1;31;40m Press (" ESC "[0m" ESC "[1;37;40m" ESC "[5;37;40mENTER" ESC
           "[0m" ESC "[1;31;40m) to Continue " ESC "[0m"},
      {"the same prompt to a caller without ANSI",
       " Press (%}ENTER}) to Continue ",
       {.fore = 12, .codes = true},
       false,
       false,
       " Press (ENTER) to Continue "},
      {"dim span",
       "a*@b@c",
       {.fore = 7, .row = 1, .col = 1, .codes = true},
       true,
       true,
       ESC "[1;1f" ESC "[0;37;40ma" ESC "[0m" ESC "[0;36;40mb" ESC "[0m" ESC "[0;37;40mc" ESC
           "[0m"},
      {"dim and blink span, blink on the call too",
       "%*^x^",
       {.fore = 2, .blink = true, .row = 1, .col = 1, .codes = true},
       true,
       true,
       ESC "[1;1f" ESC "[5;32;40m" ESC "[0m" ESC "[5;31;40mx" ESC "[0m" ESC "[5;32;40m" ESC "[0m"},
      {"empty span: the colour change and nothing visible",
       "@@",
       {.fore = 7, .row = 1, .col = 1, .codes = true},
       true,
       true,
       ESC "[1;1f" ESC "[0;37;40m" ESC "[0m" ESC "[1;36;40m" ESC "[0m" ESC "[0;37;40m" ESC "[0m"},
      {"empty span to a plain caller loses both characters",
       "a@@b",
       {.codes = true},
       false,
       false,
       "ab"},
      {"a lone code character stays", "mail@home", {.codes = true}, false, false, "mail@home"},
      {"a lone code character stays in the coloured text too",
       "x@y",
       {.fore = 7, .row = 1, .col = 1, .codes = true},
       true,
       true,
       ESC "[1;1f" ESC "[0;37;40mx@y" ESC "[0m"},
      {"codes off prints markup unchanged",
       "%}ENTER}",
       {.fore = 7, .row = 1, .col = 1},
       true,
       true,
       ESC "[1;1f" ESC "[0;37;40m%}ENTER}" ESC "[0m"},
      {"inner span returns to the call's colour",
       "{a@b@c{",
       {.fore = 7, .row = 1, .col = 1, .codes = true},
       true,
       true,
       ESC "[1;1f" ESC "[0;37;40m" ESC "[0m" ESC "[1;33;40ma" ESC "[0m" ESC "[1;36;40mb" ESC
           "[0m" ESC "[0;37;40mc" ESC "[0m" ESC "[0;37;40m" ESC "[0m"},
      {"row and column clamped",
       "x",
       {.fore = 7, .row = 40, .col = 200},
       true,
       true,
       ESC "[23;80f" ESC "[0;37;40mx" ESC "[0m"},
  };
  for (const SentCase& c : cases) {
    // A new door for each case, so that neither sent bytes nor the cursor carry over.
    TestDoor t;
    t.door->caller.AnsiActive = c.ansi;
    t.door->caller.GraphicsMode = c.graphics;
    Display(t.door->out, c.text, c.options);
    EXPECT_EQ(t.sent(), c.sent) << c.name;
  }
}

// The cursor advances by the stripped text, not by what was sent: "x}" has two characters, so it
// moves from column 1 to 3 although four went out.
TEST(DisplayTest, RawEchoPrintsCodesLiterallyButStillStripsThePlainText) {
  TestDoor t;
  Display(t.door->out, "%}x}", {.fore = 7, .row = 1, .col = 1, .codes = true, .raw = true});
  EXPECT_EQ(t.TakeSent(), ESC "[1;1f" ESC "[0;37;40m%}x}" ESC "[0m");
  // The prefix is stripped from the plain text even so; the closing "}" stays with it.
  EXPECT_EQ(t.door->out.cursor.CursorCol, 3);
}

TEST(DisplayTest, CentresOnTheEightyColumnLine) {
  // The start column is (80 - length) / 2, at least 1: 76 gives 2 and 27 gives 26, rounded down. A
  // text of 81 does not fit the line and is not centred, so it starts at the cursor's own column,
  // 5.
  const std::pair<size_t, int16_t> cases[] = {{80, 1},  {79, 1}, {78, 1}, {76, 2},
                                              {27, 26}, {0, 40}, {81, 5}};
  for (auto [length, column] : cases) {
    TestDoor t;
    t.door->caller.AnsiActive = false;
    t.door->out.cursor.CursorCol = 5;
    Display(t.door->out, std::string(length, 'x'), {.centre = true});
    // The tracked column stops at 80 and does not wrap to the next row: 1 + 80 is held at 80.
    int16_t expected_after = static_cast<int16_t>(std::min<size_t>(column + length, 80));
    EXPECT_EQ(t.door->out.cursor.CursorCol, expected_after) << length;
  }
}

TEST(DisplayTest, ALineEndIsOneBreak) {
  TestDoor t;
  t.door->caller.AnsiActive = false;
  Display(t.door->out, "x", {.line_end = true});
  EXPECT_EQ(t.sent(), "x\r\n");
  EXPECT_EQ(t.door->out.cursor.CursorRow, 2);
  EXPECT_EQ(t.door->out.cursor.CursorCol, 1);
}

// Row 23 is the last text row, and the tracked cursor stays there while the screen scrolls.
TEST(DisplayTest, LineBreaksPastRowTwentyThreeScrollTheCallersScreenOneRow) {
  // An ANSI caller's screen of any height scrolls once from its last row; a plain caller gets
  // a second line end.
  for (const bool ansi : {true, false}) {
    TestDoor t;
    t.door->caller.AnsiActive = ansi;
    NewLines(t.door->out, 22);
    EXPECT_EQ(t.door->out.cursor.CursorRow, 23);
    // 22 breaks of two bytes each. TakeSent also empties the record, so that the next check sees
    // just the bytes of the next call.
    EXPECT_EQ(t.TakeSent().size(), 44u);
    NewLines(t.door->out, 1);
    // A row of 255 lies below the screen, and terminals stop at their last row, where the line
    // feed then scrolls by one.
    EXPECT_EQ(t.TakeSent(), ansi ? "\r\n" ESC "[255;1H\n" : "\r\n\r\n");
    EXPECT_EQ(t.door->out.cursor.CursorRow, 23);
    // Counts of zero and below do nothing.
    NewLines(t.door->out, 0);
    NewLines(t.door->out, -3);
    EXPECT_EQ(t.sent(), "");
  }
}

TEST(DisplayTest, LocalCallerGetsNothingOnTheLineAndTheConsoleGetsNothingWhenOff) {
  TestDoor t;
  t.door->caller.LocalMode = true;
  Display(t.door->out, "local", {.fore = 14, .back = 1, .row = 5, .col = 10, .line_end = true});
  EXPECT_EQ(t.sent(), "");
  EXPECT_EQ(t.screen().RowText(5).substr(9, 5), "local");
  // Background 1 in the high half, foreground 14 in the low half.
  EXPECT_EQ(t.screen().AttrAt(5, 10), 0x1E);

  // The reverse case: the console stays blank while the caller still gets the text.
  TestDoor off;
  off.door->caller.LocalDisplay = false;
  Display(off.door->out, "remote", {.fore = 14, .row = 5, .col = 10});
  EXPECT_EQ(off.screen().RowText(5), std::string(80, ' '));
  EXPECT_FALSE(off.sent().empty());
}

TEST(DisplayTest, TheConsoleShowsWhatTheCallerSees) {
  TestDoor t;
  // Limits console text to rows 1 to 23, so that text on row 23 is not affected by the rows below.
  t.console.SetTextArea(1, 23);
  Display(t.door->out, " Press (%}ENTER}) to Continue ",
          {.fore = 12, .row = 23, .col = 1, .centre = true, .codes = true});
  const console::Screen& s = t.screen();
  // Column 26 is position 25 in the string. The "E" comes eight characters later, at 34, and the
  // ")" after the five letters, at 39.
  EXPECT_EQ(s.RowText(23).substr(25, 27), " Press (ENTER) to Continue ");
  EXPECT_EQ(s.AttrAt(23, 26), 0x0C);         // light red on black
  EXPECT_EQ(s.AttrAt(23, 34), 0x80 | 0x0F);  // "E": blinking white
  EXPECT_EQ(s.AttrAt(23, 39), 0x0C);         // ")" back to the call's colour
}

// The marks in rows 24 and 25 lie outside the text area, so scrolling it must leave them alone.
// The last line's own break scrolls it up to row 22, leaving row 23 empty.
TEST(DisplayTest, ScrollingKeepsTheStatusRows) {
  TestDoor t;
  t.console.SetTextArea(1, 23);
  t.console.PutCell(24, 1, 'S', 0x70);
  t.console.PutCell(25, 80, 'T', 0x70);
  for (int i = 0; i < 30; ++i)
    Display(t.door->out, "line " + std::to_string(i), {.fore = 7, .line_end = true});
  EXPECT_EQ(t.door->out.cursor.CursorRow, 23);
  EXPECT_EQ(t.screen().CharAt(24, 1), 'S');
  EXPECT_EQ(t.screen().CharAt(25, 80), 'T');
  EXPECT_EQ(t.screen().RowText(22).substr(0, 7), "line 29");
}

// The start counts from 1, and text before it is kept as it is: from 2, "*@a@x*@" loses just its
// second "*@". The closing character stays, because removing it is not this function's work. A "%"
// or "*" that no code character follows is ordinary text, as in "50% off", and a start past the
// end changes nothing.
TEST(StripColorCodesTest, RemovesPrefixesWithTheirOpeningCharacter) {
  struct Case {
    std::string in;
    int start;
    std::string out;
  };
  const Case cases[] = {
      {"%}ENTER}", 1, "ENTER}"},
      {"*@a@", 1, "a@"},
      {"%*^x^", 1, "x^"},
      {"*%^x^", 1, "x^"},
      {"@a@", 1, "@a@"},
      {"50% off", 1, "50% off"},
      {"**@", 1, "*"},
      {"", 1, ""},
      {"x*@a@", 2, "xa@"},
      {"*@a@x*@", 2, "*@a@x"},
      {"*@a@", 5, "*@a@"},
      {"*@a@", INT_MAX, "*@a@"},
      // A start before the text begins at its first character (fuzzing: read before the text).
      {"*@a@", 0, "a@"},
      {"*@a@", -5, "a@"},
      {"%*^x^", INT_MIN, "x^"},
      {"*@ longer than a short string@", 0, " longer than a short string@"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripColorCodes(c.in, c.start), c.out) << c.in << " from " << c.start;
  }
}

// Uses one door for all rounds, so that a cursor left by one extreme call is the start of the
// next.
TEST(DisplayTest, SurvivesAnyBytesAndArguments) {
  TestDoor t;
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  // The values lie at and around the limits of colours, rows and columns, and at the ends of
  // int16_t, where arithmetic on them could overflow.
  const int16_t extremes[] = {INT16_MIN, -1, 0, 1, 7, 8, 15, 16, 31, 32, INT16_MAX};
  for (int16_t v : extremes) {
    // Holds every byte value, NUL included, stacked prefixes, spans that cross and 250 empty spans
    // in a row.
    std::string text = all + "%*@" + all + "@{" + std::string(500, '@');
    Display(t.door->out, text,
            {.fore = v,
             .back = v,
             .blink = v != 0,
             .bell = v != 0,
             .row = v,
             .col = v,
             .line_end = v != 0,
             .centre = v == 1,
             .codes = true});
    // Whatever is asked for, the cursor must stay inside the 23 by 80 text area, as later calls
    // count from it.
    EXPECT_GE(t.door->out.cursor.CursorRow, 1);
    EXPECT_LE(t.door->out.cursor.CursorRow, 23);
    EXPECT_GE(t.door->out.cursor.CursorCol, 1);
    EXPECT_LE(t.door->out.cursor.CursorCol, 80);
  }
}

}  // namespace
}  // namespace kestrel
