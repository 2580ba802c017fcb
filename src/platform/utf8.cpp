#include "platform/utf8.h"

#include <cstdint>

namespace kestrel::platform::utf8 {

Decoded Decode(std::string_view bytes) {
  const auto lead = static_cast<uint8_t>(bytes.front());
  if (lead < 0x80) return {Status::kCodePoint, lead, 1};
  size_t length = 0;
  char32_t cp = 0;
  char32_t least = 0;
  // C0 and C1 could only start overlong forms, and F5 to FF values past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return {Status::kInvalid, 0, 1};
  }
  for (size_t k = 1; k < length; ++k) {
    if (k >= bytes.size()) return {Status::kIncomplete, 0, bytes.size()};
    const auto b = static_cast<uint8_t>(bytes[k]);
    // The byte that broke the sequence may begin the next one.
    if ((b & 0xC0) != 0x80) return {Status::kInvalid, 0, k};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return {Status::kInvalid, 0, length};
  }
  return {Status::kCodePoint, cp, length};
}

}  // namespace kestrel::platform::utf8
