#include <string>

#include "display/clreol.h"
#include "display/display.h"
#include "door/door.h"
#include "door/porter.h"

namespace kestrel {
namespace {

void Prompt(Door& door, std::string_view ansi_text, std::string_view plain_text) {
  OutputCursor& cur = door.cursor;
  const bool ansi = door.caller.AnsiActive;
  if (cur.CursorRow == 23) {
    NewLines(door, 1);  // the screen scrolls
  } else {
    ClearEol(door, 23, 1, 0);
  }
  const int16_t row = cur.CursorRow;
  const int16_t col = cur.CursorCol;
  if (ansi) {
    Display(door, ansi_text, {.fore = 12, .back = 0, .row = 23, .col = 1, .centre = true, .codes = true});
  } else {
    if (cur.CursorRow < 23) NewLines(door, 1);
    Display(door, plain_text, {.fore = 15, .back = 0, .line_end = true});
  }
  door.frame.SkipInputNewline = true;
  // One key, Enter included, ends the wait; nothing is echoed.
  GetInput(door, {.max_length = 1, .timeout = 0, .echo_fore = 10, .echo_back = 0,
                  .return_when_full = true, .prompt = "", .prompt_fore = 11, .prompt_back = 0,
                  .echo = false});
  if (ansi) {
    ClearEol(door, 23, 1, 0);
    cur.CursorRow = row;
    cur.CursorCol = col;
  }
}

}  // namespace

void PressEnter(Door& door) {
  Prompt(door, " Press (%}ENTER}) to Continue ",
         std::string(27, ' ') + " Press (ENTER) to Continue ");
}

void PressEnterOrExit(Door& door) {
  Prompt(door, " Press (%}ENTER}) to Continue or (%}E}) to Exit ",
         std::string(20, ' ') + "Press (ENTER) to Continue or (E) to Exit");
}

}  // namespace kestrel
