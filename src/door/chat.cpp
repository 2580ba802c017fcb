#include <string>

#include "display/clreol.h"
#include "display/console/console.h"
#include "display/display.h"
#include "display/scrsave.h"
#include "door/door.h"
#include "door/porter.h"
#include "platform/clock.h"

namespace kestrel {
namespace {

int MinuteOfDay(Door& door) {
  const platform::LocalTime now = door.sys.clock.Now();
  return now.hour * 60 + now.minute;
}

std::string HhMm(Door& door) { return platform::TimeText(door.sys.clock.Now()).substr(0, 5); }

}  // namespace

void SysopChat(Door& door) {
  CallerRecord& rec = door.caller;
  DoorFrame& frame = door.frame;
  OutputCursor& cur = door.cursor;
  console::Console& con = door.sys.console;

  // The chat always shows on the console.
  const int16_t local_display = rec.LocalDisplay;
  rec.LocalDisplay = -1;
  console::Snapshot saved{};
  ScreenSave(door, saved, 0, 1);
  const int16_t row = cur.CursorRow, col = cur.CursorCol;
  const std::string answer = frame.InputText;
  // The outer prompt's wish to skip its line end is its own: chat's lines each end theirs.
  const int16_t skip_newline = frame.SkipInputNewline;
  frame.SkipInputNewline = 0;

  ClearScreen(door, 0);
  Display(door, "Sysop CHAT active at " + HhMm(door), {.fore = 15, .back = 0, .line_end = 1});
  const int start = MinuteOfDay(door);
  frame.ChatActive = 1;
  cur.CursorRow = 3;
  cur.CursorCol = 1;
  con.Locate(3, 1);
  const std::string escape(1, kEsc);
  do {
    // One line from either side per call; the sysop's ESC ends the chat.
    GetInput(door, {.max_length = 0, .timeout = 0, .echo_fore = 10, .echo_back = 0,
                    .return_when_full = 1, .prompt = "", .prompt_fore = 11, .prompt_back = 0,
                    .echo = 1});
    con.Locate(cur.CursorRow, cur.CursorCol);
  } while (frame.InputText != escape);

  frame.InputText.clear();
  NewLines(door, 2);
  Display(door, "Sysop CHAT ended at " + HhMm(door), {.fore = 15, .back = 0, .line_end = 1});
  int minutes = MinuteOfDay(door) - start;
  if (minutes < 0) minutes += 1440;
  // Chat time is given back to the caller.
  rec.TimeAdjust = static_cast<int16_t>(rec.TimeAdjust - minutes);
  StatusLine(door);

  frame.ChatActive = 0;
  rec.LocalDisplay = local_display;
  if (rec.LocalDisplay == 0) {
    con.SetColor(7, 0);
    con.SetTextArea(1, console::kRows);
    con.ClearTextArea();
  }
  PressEnter(door);
  RepaintScreen(door, saved);
  cur.CursorRow = row;
  cur.CursorCol = col;
  Display(door, "", {.fore = 15, .row = row, .col = col});
  frame.InputText = answer;
  frame.SkipInputNewline = skip_newline;
}

}  // namespace kestrel
