// The control characters the door and its terminals speak, and letter case for ASCII only:
// every text is CP437 bytes, so nothing may change a byte above 127 the way a locale would.
#pragma once

#include <string_view>

namespace kestrel {

inline constexpr char kBell = 7;
inline constexpr char kBackspace = 8;
// What the Backspace key of most of today's terminals sends.
inline constexpr char kDelete = 127;
inline constexpr char kEsc = 27;
inline constexpr char kXon = 0x11;
inline constexpr char kXoff = 0x13;
inline constexpr std::string_view kCrLf = "\r\n";

namespace platform {

constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace platform
}  // namespace kestrel
