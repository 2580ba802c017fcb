#include "display/clreol.h"

#include "display/console/console.h"
#include "display/display.h"
#include "door/door.h"
#include "serial/port.h"

namespace kestrel {

void ClearScreen(Door& door, int16_t& back) {
  door.cursor.CursorRow = 1;
  door.cursor.CursorCol = 1;
  if (back >= 32) {
    back = 0;
  } else if (back >= 24) {
    back = static_cast<int16_t>(back - 24);
  } else if (back >= 16) {
    back = static_cast<int16_t>(back - 16);
  } else if (back >= 8) {
    back = static_cast<int16_t>(back - 8);
  }
  const std::string clear = AnsiColorSequence(door, 15, back) + kEsc + "[2J";
  if (door.caller.LocalMode == 0) door.sys.port.SendText(door.caller.AnsiActive == -1 ? clear : "\f");
  if (door.caller.LocalDisplay == -1) {
    // The console always gets the ANSI form, whatever the caller takes.
    door.sys.console.Locate(1, 1);
    door.sys.console.Write(clear + std::string(kCrLf));
    StatusLine(door);
  }
  door.sys.console.Flush();
}

}  // namespace kestrel
