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
  void EmitScan(uint8_t scan);

  std::string pending_;
  std::deque<std::string> keys_;
  int64_t last_byte_ms_ = 0;
  // Inside an over-long sequence: drop bytes up to its final byte.
  bool discarding_ = false;
};

}  // namespace kestrel::console
