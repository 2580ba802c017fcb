#include "door/status_pages.h"

#include <cstdint>

#include "display/status_rows.h"
#include "door/door.h"
#include "dropfile/registry.h"
#include "platform/clock.h"

namespace kestrel {

void UpdateTimeLeft(Door& door) {
  UpdateTimeLeft(door, door.sys.clock.Now());
}

void UpdateTimeLeft(Door& door, const platform::LocalTime& clock_now) {
  CallerRecord& rec = door.caller;
  int now = platform::MinuteOfDay(clock_now);
  if (now < door.frame.StartMinute) now += 1440;
  const int elapsed = now - door.frame.StartMinute;
  int used = now - rec.LogonMinute;
  if (used < 0) used += 1440;
  rec.MinutesUsed = static_cast<int16_t>(used);
  const int left = rec.TimeAllowed - rec.TimeAdjust - elapsed;
  // Sysop keys have no bound: keep the minutes within what the field and the board can hold.
  rec.MinutesLeft = static_cast<int16_t>(left < 1 ? 0 : left > INT16_MAX ? INT16_MAX : left);
}

void StatusLine(Door& door) {
  UpdateTimeLeft(door);
  if (!door.out.ConsoleShown()) return;
  DrawCallerPage(door.sys.console, door.caller, door.sys.clock.Now(), door.out.cursor,
                 IsPcboard(door.caller.DropFileType));
  door.frame.StatusHelpShown = false;
}

void StatusHelp(Door& door) {
  door.frame.StatusHelpShown = !door.frame.StatusHelpShown;
  if (!door.out.ConsoleShown()) return;
  if (door.frame.StatusHelpShown) {
    DrawKeyHelpPage(door.sys.console, door.caller, door.out.cursor,
                    IsPcboard(door.caller.DropFileType));
  } else {
    StatusLine(door);
  }
}

}  // namespace kestrel
