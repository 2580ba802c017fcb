#include <string>

#include "display/clreol.h"
#include "display/console/console.h"
#include "display/display.h"
#include "display/scrsave.h"
#include "door/door.h"
#include "door/porter.h"
#include "platform/process.h"

namespace kestrel {

void ShellToDos(Door& door) {
  DoorFrame& frame = door.frame;
  OutputCursor& cur = door.cursor;
  console::Console& con = door.sys.console;

  console::Snapshot saved{};
  ScreenSave(door, saved, 0, 1);
  const int16_t row = cur.CursorRow, col = cur.CursorCol;
  const std::string answer = frame.InputText;
  // The closing Enter prompt spends the flag: the outer prompt's is kept for it.
  const int16_t skip_newline = frame.SkipInputNewline;

  NewLines(door, 1);
  Display(door, "Sysop has exited to DOS ...", {.fore = 12, .back = 0, .line_end = 1});
  NewLines(door, 1);

  con.SetTextArea(1, console::kRows);
  con.SetColor(7, 0);
  con.ClearTextArea();
  // The terminal goes back to its normal mode while the shell has it; nothing watches the
  // caller meanwhile, as the next time check does once the sysop is back.
  con.Suspend();
  door.sys.processes.RunShell(con.TerminalIn(), con.TerminalOut());
  con.Resume();
  con.ClearTextArea();

  // Time in the shell is not the caller's inactivity.
  frame.LastKeyTime = SecondsNow(door);
  ClearScreen(door, 0);
  NewLines(door, 2);
  Display(door, "I'm back. Thanks for waiting!",
          {.fore = 11, .back = 0, .line_end = 1, .centre = 1});
  PressEnter(door);
  RepaintScreen(door, saved);
  cur.CursorRow = row;
  cur.CursorCol = col;
  Display(door, "", {.fore = 15, .row = row, .col = col});
  frame.InputText = answer;
  frame.SkipInputNewline = skip_newline;
}

}  // namespace kestrel
