#include "display/console/console.h"
#include "display/display.h"
#include "door/door.h"
#include "platform/clock.h"

namespace kestrel {
namespace {

// The time fields, recomputed on every call whether or not anything is drawn: the time watch
// and the write-back read what this leaves.
void RecomputeTime(Door& door) {
  CallerRecord& rec = door.caller;
  const platform::LocalTime now_time = door.sys.clock.Now();
  int now = now_time.hour * 60 + now_time.minute;
  if (now < door.frame.StartMinute) now += 1440;
  const int elapsed = now - door.frame.StartMinute;
  int used = now - rec.LogonMinute;
  if (used < 0) used += 1440;
  rec.MinutesUsed = static_cast<int16_t>(used);
  const int left = rec.TimeAllowed - rec.TimeAdjust - elapsed;
  rec.MinutesLeft = static_cast<int16_t>(left < 1 ? 0 : left);
}

}  // namespace

void StatusLine(Door& door) {
  RecomputeTime(door);
  if (door.caller.LocalDisplay != -1) return;
  door.frame.StatusHelpShown = 0;
  // The caller page itself comes with the status rows; until then the rows stay blank.
  console::Console& con = door.sys.console;
  con.SetTextArea(1, 23);
  con.SetColor(15, 0);
  con.Locate(door.cursor.CursorRow, door.cursor.CursorCol);
  con.ShowCursor(true);
}

}  // namespace kestrel
