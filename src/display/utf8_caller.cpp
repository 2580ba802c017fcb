#include "display/utf8_caller.h"

#include "display/console/cp437.h"
#include "platform/ascii.h"
#include "platform/utf8.h"

namespace kestrel {
namespace {

// NUL, BEL, BS, TAB, LF, FF and CR: what the terminal does with them, not a glyph.
bool ActedOn(uint8_t byte) {
  return byte == 0 || byte == 7 || byte == 8 || byte == 9 || byte == 10 || byte == 12 || byte == 13;
}

}  // namespace

void Utf8Encoder::Encode(std::string_view cp437, std::string& out) {
  for (const char c : cp437) {
    const auto byte = static_cast<uint8_t>(c);
    switch (state_) {
      case State::kText:
        Text(byte, out);
        break;
      case State::kEscape:
        // ESC [ begins a control sequence; ESC and one other printable byte is whole.
        if (byte >= 0x20 && byte <= 0x7e) {
          out.push_back(c);
          state_ = byte == '[' ? State::kSequence : State::kText;
        } else {
          state_ = State::kText;
          Text(byte, out);
        }
        break;
      case State::kSequence:
        if (byte >= 0x20 && byte <= 0x3f) {  // parameters and intermediates
          out.push_back(c);
        } else if (byte >= 0x40 && byte <= 0x7e) {  // the final byte
          out.push_back(c);
          state_ = State::kText;
        } else {  // no sequence after all: the byte is text
          state_ = State::kText;
          Text(byte, out);
        }
        break;
    }
  }
}

void Utf8Encoder::Text(uint8_t byte, std::string& out) {
  if (byte == static_cast<uint8_t>(kEsc)) {
    out.push_back(static_cast<char>(byte));
    state_ = State::kEscape;
  } else if (ActedOn(byte) || (byte >= 0x20 && byte < 0x7f)) {
    out.push_back(static_cast<char>(byte));
  } else {
    out.append(console::cp437::ToUtf8(byte));
  }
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
