/*
 * Feeds raw terminal bytes to a KeyDecoder under a made-up clock and checks which PC key codes
 * come out, then checks the CP437 glyph lookups in both directions. The time is passed into each
 * decoder call in milliseconds, so the tests set it freely and never sleep. Feed hands over bytes
 * with their arrival time, and Next gives up one key per call until it returns an empty string.
 * The table covers input that arrives in one piece; the tests after it cover split sequences, late
 * bytes and floods.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/console/cp437.h"
#include "display/console/keys.h"

namespace kestrel::console {
namespace {

using namespace std::string_literals;
using Keys = std::vector<std::string>;

// An extended key is two bytes, a NUL and then the scan code. The braces pick the initializer-list
// constructor, which keeps the NUL, so Ext(0x3B) has size 2.
std::string Ext(uint8_t scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

// Every key the decoder gives up by `now_ms`.
Keys Drain(KeyDecoder& decoder, int64_t now_ms) {
  Keys keys;
  // An empty string means nothing is ready and ends the loop. A typed NUL does not end it, for it
  // arrives as a string of size 1.
  for (std::string k = decoder.Next(now_ms); !k.empty(); k = decoder.Next(now_ms)) {
    keys.push_back(k);
  }
  return keys;
}

struct KeyCase {
  const char* name;
  std::string bytes;
  Keys keys;
};

// GoogleTest finds this through the argument's namespace and prints the case name on a failure
// instead of the raw bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

class KeyTableTest : public ::testing::TestWithParam<KeyCase> {};

// Fed in one piece and read once the escape wait is over.
TEST_P(KeyTableTest, DecodesToPcCodes) {
  const KeyCase& c = GetParam();
  KeyDecoder decoder;
  decoder.Feed(c.bytes, 1000);
  // Reading exactly at the deadline settles unfinished input too: "\x1b" alone comes out as ESC,
  // "\x1bO" as Alt+O, and "\x1b[1;" as no key at all.
  EXPECT_EQ(Drain(decoder, 1000 + kEscapeWaitMs), c.keys);
}

// The trailing x in many cases shows where a swallowed sequence ends: "\x1b[16~x" must give x and
// nothing else. AltDigitDropped splits its literal because a hex escape takes in every hex digit
// that follows, so the 1 would become part of the ESC. ByteZero needs the s suffix, or its string
// would end before the NUL.
const KeyCase kKeyCases[] = {
    {"Letter", "a", {"a"}},
    {"EnterIsCr", "\r", {"\r"}},
    {"DelIsBackspace", "\x7f", {"\b"}},
    {"CtrlHIsBackspace", "\b", {"\b"}},
    {"CtrlC", "\x03", {"\x03"}},
    {"ByteZero", "\0"s, {"\0"s}},
    {"XtermF1", "\x1bOP", {Ext(0x3B)}},
    {"XtermF4", "\x1bOS", {Ext(0x3E)}},
    {"F5", "\x1b[15~", {Ext(0x3F)}},
    {"F6AfterTheGap", "\x1b[17~", {Ext(0x40)}},
    {"F8", "\x1b[19~", {Ext(0x42)}},
    {"F10", "\x1b[21~", {Ext(0x44)}},
    {"GapCodeSwallowed", "\x1b[16~x", {"x"}},
    {"Up", "\x1b[A", {Ext(0x48)}},
    {"Down", "\x1b[B", {Ext(0x50)}},
    {"Right", "\x1b[C", {Ext(0x4D)}},
    {"Left", "\x1b[D", {Ext(0x4B)}},
    {"ApplicationUp", "\x1bOA", {Ext(0x48)}},
    {"ApplicationLeft", "\x1bOD", {Ext(0x4B)}},
    {"HomeCsi", "\x1b[H", {Ext(0x47)}},
    {"HomeSs3", "\x1bOH", {Ext(0x47)}},
    {"HomeVt", "\x1b[1~", {Ext(0x47)}},
    {"HomeRxvt", "\x1b[7~", {Ext(0x47)}},
    {"EndCsi", "\x1b[F", {Ext(0x4F)}},
    {"EndVt", "\x1b[4~", {Ext(0x4F)}},
    {"EndRxvt", "\x1b[8~", {Ext(0x4F)}},
    {"Insert", "\x1b[2~", {Ext(0x52)}},
    {"Delete", "\x1b[3~", {Ext(0x53)}},
    {"PageUp", "\x1b[5~", {Ext(0x49)}},
    {"PageDown", "\x1b[6~", {Ext(0x51)}},
    {"Vt220F1", "\x1b[11~", {Ext(0x3B)}},
    {"Vt220F4", "\x1b[14~", {Ext(0x3E)}},
    {"LinuxF1", "\x1b[[A", {Ext(0x3B)}},
    {"LinuxF5", "\x1b[[E", {Ext(0x3F)}},
    {"LinuxUnknownSwallowed", "\x1b[[Zx", {"x"}},
    {"CtrlUpIsUp", "\x1b[1;5A", {Ext(0x48)}},
    {"ShiftF5IsF5", "\x1b[15;2~", {Ext(0x3F)}},
    {"ModifiedXtermF1", "\x1b[1;2P", {Ext(0x3B)}},
    {"ModifiedSs3F2", "\x1bO5Q", {Ext(0x3C)}},
    {"AltX", "\x1bx", {Ext(0x2D)}},
    {"AltShiftN", "\x1bN", {Ext(0x31)}},
    {"AltQ", "\x1bq", {Ext(0x10)}},
    {"AltM", "\x1bM", {Ext(0x32)}},
    {"AltShiftOAfterWait", "\x1bO", {Ext(0x18)}},
    {"LoneEscAfterWait", "\x1b", {"\x1b"}},
    {"EscEsc", "\x1b\x1b", {"\x1b", "\x1b"}},
    {"EscBeforeControl", "\x1b\r", {"\x1b", "\r"}},
    {"AltDigitDropped",
     "\x1b"
     "1x",
     {"x"}},
    {"KeysInARow", "a\x1b[Ab\x1bOPc", {"a", Ext(0x48), "b", Ext(0x3B), "c"}},
    {"UnknownTildeSwallowed", "\x1b[99~x", {"x"}},
    {"UnknownFinalSwallowed", "\x1b[Zx", {"x"}},
    {"ReportSwallowed", "\x1b[?1;2cx", {"x"}},
    {"TruncatedSwallowedAfterWait", "\x1b[1;", {}},
    {"ControlCutsSequenceShort", "\x1b[1\rx", {"\r", "x"}},
    {"OverLongSwallowedToItsEnd", "\x1b[" + std::string(500, '1') + "~x", {"x"}},
    {"Utf8UUmlaut", "\xc3\xbc", {"\x81"}},
    {"Utf8EAcute", "\xc3\xa9", {"\x82"}},
    {"Utf8ShadeBlock", "\xe2\x96\x91", {"\xb0"}},
    {"Utf8WithoutCp437Dropped",
     "\xe2\x82\xac"
     "x",
     {"x"}},
    {"Utf8EmojiDropped", "\xf0\x9f\x98\x80x", {"x"}},
    {"Utf8BrokenRestarts", "\xc3x", {"x"}},
    {"Utf8StrayContinuationDropped", "\xbcx", {"x"}},
    {"Utf8OverlongDropped", "\xe0\x81\x81x", {"x"}},
    {"Utf8TruncatedDroppedAfterWait", "\xe2\x96", {}},
    {"EscBeforeUtf8", "\x1b\xc3\xbc", {"\x1b", "\x81"}},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Key, KeyTableTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyDecoderTest, LoneEscWaitsForTheRestOfASequence) {
  KeyDecoder decoder;
  // With nothing pending there is no deadline, which is reported as -1 and not as 0.
  EXPECT_EQ(decoder.SettlesInMs(0), -1);
  decoder.Feed("\x1b", 100);
  EXPECT_EQ(decoder.Next(100), "");
  // The door's wait is told how long it may sleep before the ESC is due.
  EXPECT_EQ(decoder.SettlesInMs(110), kEscapeWaitMs - 10);
  EXPECT_EQ(decoder.Next(100 + kEscapeWaitMs - 1), "");
  // Past the deadline the answer stays at 0 and does not go negative. Asking does not use up the
  // ESC, which the next call still returns.
  EXPECT_EQ(decoder.SettlesInMs(100 + kEscapeWaitMs + 5), 0);
  EXPECT_EQ(decoder.Next(100 + kEscapeWaitMs), "\x1b");
  EXPECT_EQ(decoder.SettlesInMs(1000), -1);
  EXPECT_EQ(decoder.Next(1000), "");
}

TEST(KeyDecoderTest, SequenceSplitAnywhereAcrossTwoFeedsDecodesWhole) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x1b[15~", Ext(0x3F)},  {"\x1bOP", Ext(0x3B)}, {"\x1b[[B", Ext(0x3C)},
      {"\x1b[1;5A", Ext(0x48)}, {"\x1bx", Ext(0x2D)},  {"\xe2\x96\x91", "\xb0"},
  };
  for (const auto& [bytes, key] : cases) {
    // Both pieces are non-empty at each cut; the six bytes of "\x1b[1;5A" give cuts 1 to 5.
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << key.back() << " cut at " << cut);
      KeyDecoder decoder;
      decoder.Feed(bytes.substr(0, cut), 100);
      // Half a key must not leak out as a key of its own. The second piece comes 20 ms after the
      // first, so the test holds only while kEscapeWaitMs is above 20.
      EXPECT_EQ(decoder.Next(110), "");
      decoder.Feed(bytes.substr(cut), 120);
      EXPECT_EQ(Drain(decoder, 120), Keys{key});
    }
  }
}

TEST(KeyDecoderTest, BytesAfterTheWaitAreNotPartOfTheEsc) {
  KeyDecoder decoder;
  decoder.Feed("\x1b", 100);
  // Feed itself has to settle the old ESC against the new arrival time. Joined, the two bytes
  // would decode as Alt+X, Ext(0x2D).
  decoder.Feed("x", 100 + kEscapeWaitMs);  // nobody asked in between
  EXPECT_EQ(Drain(decoder, 100 + kEscapeWaitMs), (Keys{"\x1b", "x"}));

  decoder.Feed("\x1b[", 500);
  // This holds only while kEscapeWaitMs is at most 100. With a longer wait the three bytes would
  // join into "\x1b[A", the Up key.
  decoder.Feed("A", 600);  // a lone ESC [ long ago; the A is a key of its own
  EXPECT_EQ(Drain(decoder, 600), Keys{"A"});
}

TEST(KeyDecoderTest, AFloodOfKeysIsBounded) {
  KeyDecoder decoder;
  decoder.Feed(std::string(100000, 'k'), 0);
  // One endless sequence without a final byte, on top of the plain keys. Where the limit lies is
  // left open: some keys must survive, but not all 100000.
  decoder.Feed("\x1b[" + std::string(100000, ';'), 0);
  const Keys keys = Drain(decoder, 1000);
  EXPECT_GT(keys.size(), 0u);
  EXPECT_LT(keys.size(), 100000u);
}

struct GlyphCase {
  uint8_t byte;
  std::string utf8;
};

TEST(Cp437Test, ShowsThePcGlyphs) {
  const GlyphCase cases[] = {
      {0x00, " "},      {0x01, "\u263a"}, {0x03, "\u2665"}, {0x0A, "\u25d9"}, {0x14, "\u00b6"},
      {0x1B, "\u2190"}, {0x1F, "\u25bc"}, {0x41, "A"},      {0x7F, "\u2302"}, {0x80, "\u00c7"},
      {0x81, "\u00fc"}, {0x9E, "\u20a7"}, {0xB0, "\u2591"}, {0xC5, "\u253c"}, {0xDB, "\u2588"},
      {0xE1, "\u00df"}, {0xFE, "\u25a0"}, {0xFF, "\u00a0"},
  };
  // The byte is widened to int because a uint8_t would be printed as a character.
  for (const GlyphCase& c : cases) EXPECT_EQ(cp437::ToUtf8(c.byte), c.utf8) << int{c.byte};
}

TEST(Cp437Test, EveryGlyphLeadsBackToItsByte) {
  // Starts at 1 because byte 0 shows as a blank, and a blank leads back to 0x20.
  for (int b = 1; b < 256; ++b) {
    EXPECT_EQ(cp437::FromUnicode(cp437::ToUnicode(static_cast<uint8_t>(b))), b) << b;
  }
  EXPECT_EQ(cp437::FromUnicode(U' '), 0x20);  // not the blank of byte 0
}

TEST(Cp437Test, CodePointsWithoutAGlyphGiveNothing) {
  // The last value is one past the end of Unicode, so the lookup must also cope with numbers that
  // are no code point at all.
  for (char32_t cp : {U'\u20ac', U'\u0100', U'\U0001F600', char32_t{0x110000}}) {
    EXPECT_FALSE(cp437::FromUnicode(cp).has_value()) << static_cast<uint32_t>(cp);
  }
  EXPECT_EQ(cp437::FromUnicode(U'\u03b2'), 0xE1);  // beta shared sharp s's byte
}

}  // namespace
}  // namespace kestrel::console
