/*
 * Draws banners on a painted test screen and compares the cells with the bits of the font, then
 * checks the font on its own. The background has to be painted before BigText runs, because a
 * clear pixel shows only by leaving it untouched. The expected cells are worked out from the same
 * glyph table that the font tests examine, so a misshapen letter would pass the banner comparison.
 * Rows and columns count from 1, and banners are placed inside, across and beyond the edges.
 */
#include "display/bigtext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "display/console/console.h"
#include "display/font8x8.h"
#include "support/fakes.h"

namespace kestrel {
namespace {

using console::kCols;
using console::kRows;
using testing::TestDoor;

// A glyph as eight rows of '#' and '.', so a failure shows the shape.
std::string Shape(const std::array<uint8_t, 8>& glyph) {
  std::string out;
  for (uint8_t bits : glyph) {
    // The highest bit is the leftmost pixel, so a row of 0xC0 prints as "##......".
    for (int p = 0; p < 8; ++p) out += (bits & (0x80 >> p)) ? '#' : '.';
    out += '\n';
  }
  return out;
}

bool IsBlank(const std::array<uint8_t, 8>& glyph) {
  for (uint8_t bits : glyph) {
    if (bits != 0) return false;
  }
  return true;
}

// Row g counts from the top and column p from the left, both from 0 to 7. The caller checks the
// range first, as nothing is checked here.
bool PixelSet(uint8_t ch, int g, int p) {
  return Glyph8x8(ch)[g] & (0x80 >> p);
}

// The screen as text: the fill bytes used here print as '#', the background as '.'.
std::string Dump(const console::Screen& screen) {
  std::string out;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const uint8_t ch = screen.CharAt(r, c);
      // Printable characters appear as themselves, so a '*' fill stays '*'; bytes outside 32 to
      // 126, such as 219, become '#'.
      out += (ch >= 32 && ch < 127) ? static_cast<char>(ch) : '#';
    }
    out += '\n';
  }
  return out;
}

// A background that a clear pixel must leave alone.
constexpr uint8_t kBackChar = '.';
// No test here draws with this attribute or with '.', so a cell that was drawn cannot pass for
// background.
constexpr uint8_t kBackAttr = 0x1E;

void PaintBackground(TestDoor& t) {
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) t.console.PutCell(r, c, kBackChar, kBackAttr);
  }
}

// Checks every cell of the screen: set pixels of the banner drawn at (row, col) hold the fill,
// everything else the background. Returns how many fill cells are visible.
int ExpectBanner(const console::Screen& screen, std::string_view text, int row, int col,
                 uint8_t fill, uint8_t attr) {
  int visible = 0, wrong = 0;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const int64_t g = r - row, dx = int64_t{c} - col;
      // The range tests come first, so the text is indexed only where a character lies. For 5000
      // characters from column -32768, screen column 1 gives dx 32769, which is pixel column 1 of
      // character 4096.
      const bool set = g >= 0 && g < 8 && dx >= 0 && dx < 8 * static_cast<int64_t>(text.size()) &&
                       PixelSet(static_cast<uint8_t>(text[dx / 8]), static_cast<int>(g),
                                static_cast<int>(dx % 8));
      const uint8_t want_ch = set ? fill : kBackChar, want_attr = set ? attr : kBackAttr;
      if (screen.CharAt(r, c) != want_ch || screen.AttrAt(r, c) != want_attr) {
        // Five wrong cells are described in full; the rest are only counted and shown in the dump,
        // so one shifted banner does not flood the output.
        if (++wrong <= 5) {
          ADD_FAILURE() << "row " << r << " col " << c << ": char " << int{screen.CharAt(r, c)}
                        << " attr " << int{screen.AttrAt(r, c)} << ", want " << int{want_ch}
                        << " attr " << int{want_attr};
        }
      }
      // Counted from the font and the position, not from what was drawn. Zero therefore means that
      // no set pixel falls on the screen.
      visible += set;
    }
  }
  if (wrong > 0) ADD_FAILURE() << wrong << " wrong cells\n" << Dump(screen);
  return visible;
}

TEST(BigTextTest, ErrorBannerFillsSixCellsInRows8To15AndColumns20To67) {
  TestDoor t;
  PaintBackground(t);
  BigText(t.console, "ERROR!", "#", 8, 20, 207);

  // Each bound starts beyond the opposite edge, so the first drawn cell sets all four. If nothing
  // is drawn, top stays at kRows + 1 and bottom at 0.
  int top = kRows + 1, bottom = 0, left = kCols + 1, right = 0;
  std::array<int, 6> per_char{};
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      if (t.screen().CharAt(r, c) == kBackChar) continue;
      EXPECT_EQ(t.screen().CharAt(r, c), '#') << "row " << r << " col " << c;
      EXPECT_EQ(t.screen().AttrAt(r, c), 207) << "row " << r << " col " << c;
      top = std::min(top, r), bottom = std::max(bottom, r);
      left = std::min(left, c), right = std::max(right, c);
      // Six characters of eight columns fill columns 20 to 67: column 27 still belongs to
      // character 0 and column 28 to character 1.
      if (c >= 20 && c <= 67) ++per_char[(c - 20) / 8];
    }
  }
  SCOPED_TRACE(Dump(t.screen()));
  // These are limits and not exact edges, because capitals leave their right column and bottom row
  // empty.
  EXPECT_GE(top, 8);
  EXPECT_LE(bottom, 15);
  EXPECT_GE(left, 20);
  EXPECT_LE(right, 67);
  for (int i = 0; i < 6; ++i) EXPECT_GT(per_char[i], 0) << "character " << i << " drew nothing";
}

struct PlaceCase {
  const char* name;
  std::string text;
  int16_t row, col;
  bool any_visible;
};

// GoogleTest calls this to print a parameter, so a failure gives the case's name instead of its
// contents.
void PrintTo(const PlaceCase& c, std::ostream* os) {
  *os << c.name;
}

class BigTextPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

// Set pixels become the fill, clear pixels and everything around keep what was there, and what
// hangs off an edge is cut, never wrapped onto another row or column.
TEST_P(BigTextPlaceTest, DrawsExactlyTheVisibleSetPixels) {
  const PlaceCase& c = GetParam();
  TestDoor t;
  PaintBackground(t);
  BigText(t.console, c.text, "#", c.row, c.col, 207);
  const int visible = ExpectBanner(t.screen(), c.text, c.row, c.col, '#', 207);
  EXPECT_EQ(visible > 0, c.any_visible);
}

// The near misses sit one step outside: from row -7 the eight rows end at row 0, and column 81 is
// the first past the right edge. The text from column -32768 is 40000 columns long, so it still
// crosses the whole screen.
const PlaceCase kPlaceCases[] = {
    {"ErrorBanner", "ERROR!", 8, 20, true},
    {"TopLeftCorner", "Kestrel", 1, 1, true},
    {"OffTheRightEdge", "ALMANAC", 3, 70, true},
    {"OffTheBottom", "ALMANAC", 22, 1, true},
    {"OffBottomRightCorner", "MW", 24, 76, true},
    {"OffTheTopAndLeft", "ZQ#", -4, -5, true},
    {"LastCell", "M", 25, 80, true},
    {"LongTextRunsOffTheRight", std::string(5000, 'W'), 1, 1, true},
    {"LongTextFromFarLeft", std::string(5000, '8'), 10, -32768, true},
    {"JustPastTheRight", "HH", 1, 81, false},
    {"JustBelowTheBottom", "HH", 26, 1, false},
    {"JustAboveTheTop", "HH", -7, 1, false},
    {"FarBottomRight", "HH", 32767, 32767, false},
    {"FarTopLeft", "HH", -32768, -32768, false},
    {"AllPunctuation", "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", 5, 1, true},
    {"BytesWithoutGlyphs", "\x01\x7f\xb0\xdb\xff", 5, 1, false},
};

INSTANTIATE_TEST_SUITE_P(BigText, BigTextPlaceTest, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FillCase {
  std::string fill;
  int16_t attribute;
  uint8_t ch, attr;
};

TEST(BigTextTest, FillIsTheFirstCharacterOrTheFullBlockInTheLowByteOfTheAttribute) {
  // The attribute is cut to its low byte: 0x1CF becomes 0xCF and -1 becomes 0xFF. Attribute 0 is a
  // real value and not a request for a default.
  const FillCase cases[] = {
      {"#", 207, '#', 207},   {"", 207, 219, 207},      {"*+-", 12, '*', 12},
      {"", 0x1CF, 219, 0xCF}, {"\xb0", -1, 0xB0, 0xFF}, {"#", 0, '#', 0},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE("fill \"" + c.fill + "\" attribute " + std::to_string(c.attribute));
    TestDoor t;
    PaintBackground(t);
    BigText(t.console, "ERROR!", c.fill, 8, 20, c.attribute);
    EXPECT_GT(ExpectBanner(t.screen(), "ERROR!", 8, 20, c.ch, c.attr), 0);
  }
}

TEST(BigTextTest, EmptyTextDrawsNothing) {
  TestDoor t;
  PaintBackground(t);
  // The snapshot is taken after painting, so even a single changed cell makes the two differ.
  const console::Snapshot before = t.console.ScreenSave();
  BigText(t.console, "", "", 8, 20, 207);
  EXPECT_EQ(t.console.ScreenSave(), before);
}

TEST(FontTest, EveryPrintableCharacterHasItsOwnGlyph) {
  for (int a = '!'; a <= '~'; ++a) {
    const auto& ga = Glyph8x8(static_cast<uint8_t>(a));
    EXPECT_FALSE(IsBlank(ga)) << "'" << static_cast<char>(a) << "' is blank";
    // b starts after a, so each pair is compared once: 4371 pairs for the 94 characters.
    for (int b = a + 1; b <= '~'; ++b) {
      EXPECT_NE(ga, Glyph8x8(static_cast<uint8_t>(b)))
          << "'" << static_cast<char>(a) << "' and '" << static_cast<char>(b) << "' share\n"
          << Shape(ga);
    }
  }
}

TEST(FontTest, CapitalsAndDigitsLeaveTheRightColumnAndBottomRowEmpty) {
  const std::string_view chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (char ch : chars) {
    const auto& glyph = Glyph8x8(static_cast<uint8_t>(ch));
    bool gap = glyph[7] == 0;
    // Bit 0x01 is the rightmost pixel. With characters drawn eight columns apart, that empty
    // column is the only sure gap between neighbours.
    for (uint8_t bits : glyph) gap = gap && (bits & 0x01) == 0;
    EXPECT_TRUE(gap) << "'" << ch << "' touches its neighbour\n" << Shape(glyph);
  }
}

TEST(FontTest, NoGlyphUsesTheRightColumn) {
  for (int ch = 0; ch < 256; ++ch) {
    const auto& glyph = Glyph8x8(static_cast<uint8_t>(ch));
    for (uint8_t bits : glyph) EXPECT_EQ(bits & 0x01, 0) << "byte " << ch << "\n" << Shape(glyph);
  }
}

TEST(FontTest, BlankAndBytesWithoutGlyphsAreBlank) {
  // The bytes on both sides of the printable range are tried, and so is 219, which serves as the
  // default fill but has no glyph of its own.
  for (int ch : {0, 1, 9, 31, 32, 127, 128, 176, 219, 255}) {
    const auto& glyph = Glyph8x8(static_cast<uint8_t>(ch));
    EXPECT_TRUE(IsBlank(glyph)) << "byte " << ch << "\n" << Shape(glyph);
  }
}

}  // namespace
}  // namespace kestrel
