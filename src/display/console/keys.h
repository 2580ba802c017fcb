// Turns the bytes a terminal sends for the sysop's keys into the PC key codes the door expects:
// one byte for an ordinary key, or character 0 followed by the PC scan code for an extended
// key. Pure: bytes and a monotonic time in, keys out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace kestrel::console {

// How long a lone ESC waits for the rest of a sequence before it is the key ESC.
inline constexpr int64_t kEscapeWaitMs = 40;

// The PC's scan codes of the keys the door knows.
namespace scan {
inline constexpr uint8_t kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F;
inline constexpr uint8_t kF6 = 0x40, kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44;
inline constexpr uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D;
inline constexpr uint8_t kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
// The letter keys, A to Z, for Alt-letter.
inline constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                         0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                         0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
inline constexpr uint8_t kAltN = kLetters['N' - 'A'];
inline constexpr uint8_t kAltX = kLetters['X' - 'A'];
}  // namespace scan

// An extended key as ReadKey gives it: character 0, then the scan code.
inline std::string ExtendedKey(uint8_t scan_code) {
  return std::string{'\0', static_cast<char>(scan_code)};
}

// The door's key code of an extended key: the scan code times 256.
constexpr int16_t ExtendedKeyCode(uint8_t scan_code) {
  return static_cast<int16_t>(scan_code * 256);
}

class KeyDecoder {
 public:
  // Bytes that arrived at `now_ms`.
  void Feed(std::string_view bytes, int64_t now_ms);
  // The next decoded key, or "" when none is complete yet. Also settles a sequence left
  // unfinished for kEscapeWaitMs, so call it even when no bytes came.
  std::string Next(int64_t now_ms);
  bool HasKey() const { return !keys_.empty(); }
  // Milliseconds from `now_ms` until Next settles an unfinished sequence; -1 when none waits.
  int64_t SettlesInMs(int64_t now_ms) const;
  // Forgets half-read sequences and undelivered keys.
  void Reset();

 private:
  void Decode(bool timed_out);
  // Each returns the bytes consumed from the front of `in`, or 0 to wait for more.
  size_t DecodeOne(std::string_view in, bool timed_out);
  size_t DecodeEscape(std::string_view in, bool timed_out);
  size_t DecodeSequence(std::string_view in, bool timed_out);
  size_t DecodeUtf8(std::string_view in, bool timed_out);
  void Emit(std::string key);
  void EmitScan(uint8_t scan_code);

  std::string pending_;
  std::deque<std::string> keys_;
  int64_t last_byte_ms_ = 0;
  // Inside an over-long sequence: drop bytes up to its final byte.
  bool discarding_ = false;
};

}  // namespace kestrel::console
