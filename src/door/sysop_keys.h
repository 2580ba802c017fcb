// The sysop's function keys at the console, serviced by every wait for keys.
#pragma once

#include <cstdint>

namespace kestrel {

class Door;

enum class SysopKeyOutcome {
  kDone,         // serviced; the wait goes on
  kEscapeInChat  // ESC during chat: the chat's line input ends with it
};

// Time and level (arrows), key help (Home), printer, page bell and caller alarm (F3, F4, F7),
// shell (F5), local display (F9), chat (F10), the PCBoard sysop flag (Alt-X, Alt-N). `code` is
// KeyCodeOf the key. Dropping the caller (F8) is the wait's own: it ends every wait.
SysopKeyOutcome ServiceSysopKey(Door& door, int16_t code);

}  // namespace kestrel
