// A UTF-8 caller: the door's CP437 text as UTF-8 with controls and escape sequences intact, and
// the caller's characters back as one CP437 byte each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/utf8_caller.h"
#include "door/line_input.h"
#include "door/wait.h"
#include "platform/utf8.h"
#include "support/fakes.h"

namespace kestrel {
namespace {

std::string Encoded(const std::vector<std::string>& pieces) {
  Utf8Encoder encoder;
  std::string out;
  for (const std::string& piece : pieces) encoder.Encode(piece, out);
  return out;
}

bool ValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const platform::utf8::Decoded d = platform::utf8::Decode(bytes);
    if (d.status != platform::utf8::Status::kCodePoint) return false;
    bytes.remove_prefix(d.length);
  }
  return true;
}

TEST(Utf8Caller, GlyphsAsUtf8ControlsAndSequencesAsTheyAre) {
  const struct {
    std::string cp437, utf8;
  } cases[] = {
      {"Plain text 123", "Plain text 123"},
      {"\xda\xc4\xbf\xb3\xc0\xd9", "┌─┐│└┘"},
      {"\xb0\xb1\xb2\xdb\xdf", "░▒▓█▀"},
      {"caf\x82 \x9c\xe1", "café £ß"},
      {"\x01\x02\x03\x0e\x1a\x7f", "☺☻♥♫→⌂"},
      {std::string("\0\a\b\t\n\f\r", 7), std::string("\0\a\b\t\n\f\r", 7)},
      {"\x1b[1;37;40m\xdb\x1b[0K\x1b[2J", "\x1b[1;37;40m█\x1b[0K\x1b[2J"},
      {"\x1b[?25l\x1b[255;1H\n", "\x1b[?25l\x1b[255;1H\n"},
      {"\x1b"
       "7\x1b"
       "8",
       "\x1b"
       "7\x1b"
       "8"},  // ESC and one byte
      // What breaks off a sequence is text again.
      {"\x1b[1\xdb", "\x1b[1█"},
      {"\x1b\x9c", "\x1b£"},
  };
  for (const auto& c : cases) {
    for (size_t cut = 0; cut <= c.cp437.size(); ++cut) {
      EXPECT_EQ(Encoded({c.cp437.substr(0, cut), c.cp437.substr(cut)}), c.utf8)
          << c.utf8 << " cut at " << cut;
    }
  }
  std::string every;
  for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
  EXPECT_TRUE(ValidUtf8(Encoded({every, every})));
}

TEST(Utf8Caller, EachCharacterTypedIsOneCp437ByteOrNone) {
  const struct {
    std::string typed, keys;
  } cases[] = {
      {"yes\r", "yes\r"},
      {"é", "\x82"},
      {"░€ü", "\xb0\x81"},  // no euro on a PC
      {"\xff\xc3"
       "a\x80",
       "a"},  // bytes that are no UTF-8
      {"\xed\xa0\x80"
       "b",
       "b"},                           // a surrogate
      {"\x1b[12;40R", "\x1b[12;40R"},  // ASCII passes for the report filter
  };
  for (const auto& c : cases) {
    Utf8KeyDecoder bytewise;
    std::string keys;
    for (const char b : c.typed) bytewise.Feed(static_cast<uint8_t>(b), keys);
    EXPECT_EQ(keys, c.keys) << c.typed;
  }

  // Through the door: one key for one character, however it arrives.
  testing::TestDoor t;
  t.door->out.SetCallerTakesUtf8(true);
  t.port.Queue("\xc3");
  EXPECT_EQ(ReadCallerByte(*t.door), 0);
  t.port.Queue("\xa9\x1b[3;1R\r");
  EXPECT_EQ(ReadCallerByte(*t.door), 0x82);
  EXPECT_EQ(ReadCallerByte(*t.door), '\r');  // the late cursor report is no key
  EXPECT_EQ(ReadCallerByte(*t.door), 0);
}

}  // namespace
}  // namespace kestrel
