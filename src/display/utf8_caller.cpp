#include "display/utf8_caller.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "display/console/cp437.h"
#include "platform/ascii.h"
#include "platform/utf8.h"

namespace kestrel {
namespace {

// The most UTF-8 bytes one CP437 byte becomes.
constexpr size_t kMostBytes = 3;

// NUL, BEL, BS, TAB, LF, FF and CR: what the terminal does with them, not a glyph.
constexpr bool ActedOn(uint8_t byte) {
  return byte == 0 || byte == 7 || byte == 8 || byte == 9 || byte == 10 || byte == 12 || byte == 13;
}

// What goes as it is: printable ASCII, ESC and the controls acted on. The bytes of an escape
// sequence after its ESC are printable ASCII too, so a sequence passes whole, also when cut
// between two calls, with no need to follow it.
constexpr std::array<bool, 256> kPasses = [] {
  std::array<bool, 256> passes{};
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<uint8_t>(byte);
    passes[byte] = ActedOn(b) || b == static_cast<uint8_t>(kEsc) || (b >= 0x20 && b <= 0x7e);
  }
  return passes;
}();

struct Glyph {
  std::array<char, kMostBytes> bytes{};
  uint8_t length = 0;
};

// Each glyph copied as three bytes at once, then counted for its length.
const std::array<Glyph, 256>& Glyphs() {
  static const std::array<Glyph, 256> glyphs = [] {
    std::array<Glyph, 256> table;
    for (int byte = 0; byte < 256; ++byte) {
      const std::string_view utf8 = console::cp437::ToUtf8(static_cast<uint8_t>(byte));
      std::copy(utf8.begin(), utf8.end(), table[byte].bytes.begin());
      table[byte].length = static_cast<uint8_t>(utf8.size());
    }
    return table;
  }();
  return glyphs;
}

}  // namespace

void Utf8Encoder::Encode(std::string_view cp437, std::string& out) const {
  const std::array<Glyph, 256>& glyphs = Glyphs();
  const size_t start = out.size();
  out.resize(start + kMostBytes * cp437.size());
  char* to = out.data() + start;
  const auto* in = reinterpret_cast<const uint8_t*>(cp437.data());
  const uint8_t* const end = in + cp437.size();
  while (in != end) {
    const uint8_t* const run = in;
    while (in != end && kPasses[*in]) ++in;
    if (in != run) {  // no call to copy nothing before each glyph of a box
      std::memcpy(to, run, static_cast<size_t>(in - run));
      to += in - run;
    }
    for (; in != end && !kPasses[*in]; ++in) {
      std::memcpy(to, glyphs[*in].bytes.data(), kMostBytes);
      to += glyphs[*in].length;
    }
  }
  out.resize(static_cast<size_t>(to - out.data()));
}

void Utf8KeyDecoder::Feed(uint8_t byte, std::string& out) {
  if (held_.empty() && byte < 0x80) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  held_.push_back(static_cast<char>(byte));
  while (!held_.empty()) {
    const platform::utf8::Decoded d = platform::utf8::Decode(held_);
    if (d.status == platform::utf8::Status::kIncomplete) return;
    if (d.status == platform::utf8::Status::kCodePoint) {
      if (d.code_point < 0x80) {
        out.push_back(static_cast<char>(d.code_point));  // after a broken character
      } else if (const auto cp437 = console::cp437::FromUnicode(d.code_point)) {
        out.push_back(static_cast<char>(*cp437));
      }
    }
    held_.erase(0, d.length);
  }
}

}  // namespace kestrel
