// The one wait: every wait of the door for the caller or the clock (line input, the prompts,
// the fixed pauses, the terminal's answers, the breaks in a picture) runs through it. Each pass
// sends what is gathered, asks once whether the call is over, refreshes an idle port, reads what
// came and sleeps in the port's wait when nothing did. A call found over throws CallEnd.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "door/call_end.h"

namespace kestrel {

class Door;

// What one pass brought: at most one byte from the caller as a key (0 for none) and one key
// from the sysop ("" for none), or, for the terminal's answers, the caller's bytes as they came.
struct Heard {
  int remote = 0;
  std::string local;
  std::string bytes;
  bool None() const { return remote == 0 && local.empty() && bytes.empty(); }
};

enum class Listen : uint8_t {
  kKeys,     // the caller's and the sysop's keys
  kAnswers,  // the caller's bytes whole, cursor reports included; the sysop's keys left
  kNothing,  // a fixed pause: what is typed waits for the next prompt
};

struct WaitOptions {
  Listen listen = Listen::kKeys;
  // The monotonic millisecond at which the wait gives up; -1 for none.
  int64_t until_ms = -1;
  // Between the batches of a picture: look, but do not sleep.
  bool sleep = true;
};

// The one question a pass asks, alone, between two steps of long work that sends as it goes (the
// lines of an ANSI screen): CallEnd when the call is over. Over means, in this order: inactivity
// (from the caller's last key or the end of the door's last send), a connection that sent
// nothing, the time limit (the minutes left worked out from the clock, read once), the line
// gone. Nothing in start-up or the error trap; only the line gone once the orderly end has begun.
void EndIfCallOver(Door& door);

// One pass of the wait, as described above. The sysop's F8 (and Ctrl-C in a local run) ends
// the call here, whatever waits.
Heard WaitPass(Door& door, const WaitOptions& options);

// Passes until `done`, given each pass's findings (none too), says the wait is over, or until
// the deadline. True when `done` ended it.
bool Wait(Door& door, const WaitOptions& options, const std::function<bool(const Heard&)>& done);

// The keys of one pass, read without waiting: the caller's next byte and the sysop's next key;
// the sysop's F8 (and Ctrl-C in a local run) ends the call.
Heard ReadKeys(Door& door);

// Code of the first character + 256 x code of the second (a missing one counts 0).
int16_t KeyCodeOf(std::string_view key);

// The caller's next byte as a key (0 when none): cursor reports never come out of here.
int ReadCallerByte(Door& door);

}  // namespace kestrel
