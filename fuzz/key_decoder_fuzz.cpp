// The key decoder over arbitrary terminal bytes and pauses. Each input byte picks a step: bytes
// arriving, time passing, keys taken, or a reset. A second decoder gets the same bytes one at a
// time (a terminal's bytes arrive in any pieces) and must give the same keys; every key is one
// byte or character 0 and a scan code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "display/console/keys.h"
#include "fuzz_door.h"

namespace {

using kestrel::console::KeyDecoder;
using kestrel::fuzz::Check;

void CheckKey(const std::string& key) {
  Check(key.size() == 1 || (key.size() == 2 && key[0] == '\0'),
        "a key that is neither one byte nor character 0 and a scan code");
}

// Takes one key from each decoder; false when both had none.
bool TakeBoth(KeyDecoder& whole, KeyDecoder& bytes, int64_t now) {
  const std::string a = whole.Next(now);
  const std::string b = bytes.Next(now);
  Check(a == b, "bytes fed one at a time gave other keys");
  if (a.empty()) return false;
  CheckKey(a);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrel::fuzz::Input in(data, size);
  KeyDecoder whole, bytes;
  int64_t now = 1000;
  while (!in.empty()) {
    const uint8_t op = in.Byte();
    switch (op % 8) {
      case 4:
        // 0 to 60 ms in steps that land on both sides of the 40 ms escape wait.
        now += (op / 8) * 2;
        break;
      case 5:
        for (int k = 0; k < op / 8 + 1; ++k) TakeBoth(whole, bytes, now);
        break;
      case 6:
        if (op / 8 == 0) {
          whole.Reset();
          bytes.Reset();
        } else {
          now += 1000;
        }
        break;
      default: {
        const std::string_view chunk = in.Take(op / 8 + 1);
        whole.Feed(chunk, now);
        for (size_t at = 0; at < chunk.size(); ++at) bytes.Feed(chunk.substr(at, 1), now);
        break;
      }
    }
  }
  // Long after the last byte everything left is settled and taken.
  now += 1000;
  int taken = 0;
  while (TakeBoth(whole, bytes, now)) ++taken;
  Check(taken <= 256 + 32, "more keys than the queue holds");
  Check(!whole.HasKey() && whole.Next(now).empty(), "a key was left after the last one");
  return 0;
}
