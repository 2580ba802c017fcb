// A caller whose terminal takes UTF-8 ("UTF8"): the door's CP437 bytes become the glyphs the PC
// showed, while the controls a PC terminal acts on and escape sequences pass as they are; the
// caller's keys come back as CP437 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel {

class Utf8Encoder {
 public:
  // Appends `cp437` to `out` as UTF-8. An escape sequence split across calls stays whole.
  void Encode(std::string_view cp437, std::string& out) const;
};

class Utf8KeyDecoder {
 public:
  // The caller's next byte in; appends to `out` each whole character's CP437 byte. A character
  // the PC has no glyph for, and bytes that are no UTF-8, are dropped.
  void Feed(uint8_t byte, std::string& out);

 private:
  std::string held_;  // the start of a character
};

}  // namespace kestrel
