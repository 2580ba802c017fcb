#include "door/time_watch.h"

#include <cstdint>

#include "display/console/console.h"
#include "door/call_end.h"
#include "door/caller_port.h"
#include "door/door.h"
#include "door/pauses.h"

namespace kestrel {

// A connection of the telnet service that has sent nothing at all, not even its terminal's
// answers, is let go this soon: a node is not held by an idle port scan.
constexpr int32_t kSilentLineSeconds = 60;

void CheckTime(Door& door) {
  DoorFrame& frame = door.frame;
  if (frame.LastKeyTime < 1) frame.LastKeyTime = SecondsNow(door);
  int32_t idle = SecondsNow(door) - frame.LastKeyTime;
  if (idle < 0) idle += 86400;
  if (frame.KeyboardTimeout < 60) frame.KeyboardTimeout = 300;

  if (idle > frame.KeyboardTimeout) throw CallEnd{Ending::kInactivity};
  if (door.sys.port.CallerSilent()) {
    int32_t since_start = SecondsNow(door) - frame.StartSecond;
    if (since_start < 0) since_start += 86400;
    if (since_start >= kSilentLineSeconds) throw CallEnd{Ending::kSilentLine};
  }
  if (door.caller.MinutesLeft < 2) throw CallEnd{Ending::kTimeUp};
  door.sys.console.Locate(door.out.cursor.CursorRow, door.out.cursor.CursorCol);
  RefreshIdlePort(door, idle);
}

}  // namespace kestrel
