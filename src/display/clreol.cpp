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
  if (!door.caller.LocalMode) door.sys.port.SendText(door.caller.AnsiActive ? clear : "\f");
  if (door.caller.LocalDisplay) {
    // The console always gets the ANSI form, whatever the caller takes.
    door.sys.console.Locate(1, 1);
    door.sys.console.Write(clear + std::string(kCrLf));
    StatusLine(door);
  }
  door.sys.console.Flush();
}

void ClearEol(Door& door, int16_t row, int16_t col, int16_t back) {
  if (row < 1 || row > 23 || col < 1 || col > 80) return;
  const std::string erase = AnsiColorSequence(door, 15, back) + kEsc + "[0K";
  console::Console& con = door.sys.console;
  if (door.caller.LocalDisplay) {
    // No line end after the erase: on this console it would scroll the text area, where the
    // PC only moved its cursor onto the status row for a moment.
    con.Locate(row, col);
    con.Write(erase);
  }
  if (!door.caller.LocalMode) {
    Display(door, "", {.row = row, .col = col});
    door.sys.port.SendText(erase);
  }
  Display(door, "", {.row = door.cursor.CursorRow, .col = door.cursor.CursorCol});
  con.Locate(door.cursor.CursorRow, door.cursor.CursorCol);
  con.Flush();
}

}  // namespace kestrel
