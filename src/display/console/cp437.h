// Code page 437, the PC's character set, to and from Unicode. The console model keeps CP437
// bytes; the terminal shows UTF-8, and keys typed on a UTF-8 terminal come back as CP437.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrel::console::cp437 {

// The glyph the PC showed for `byte`, including the pictures of bytes 1-31 and 127. Byte 0
// shows as a blank.
char32_t ToUnicode(uint8_t byte);
// The same glyph as UTF-8 (one to three bytes).
std::string_view ToUtf8(uint8_t byte);
// The byte that shows `code_point`; nothing when the PC had no such glyph.
std::optional<uint8_t> FromUnicode(char32_t code_point);

}  // namespace kestrel::console::cp437
